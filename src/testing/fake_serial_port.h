#pragma once
/// A serial port for tests: every port a maker gives shares one line that
/// records which ports were opened, the settings they were given and the bytes
/// sent, and delivers the bytes a test queues. A line can refuse to open or
/// to take settings.

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ports/serial_port.h"
#include "testing/doubles_only.h"

namespace zolf::host {

/// What the fake ports saw, shared by every port one maker makes.
struct FakeSerialLine {
  std::vector<int> opened;  // port numbers, in order
  std::vector<SerialSettings> configured;
  int closes = 0;
  bool refuseOpen = false;
  bool refuseSettings = false;
  std::deque<std::string> arriving;  // each entry is what one read delivers; "" is a hang-up
  std::string sent;
};

class FakeSerialPort final : public SerialPort {
 public:
  explicit FakeSerialPort(FakeSerialLine& line) : line_(line) {}
  uint16_t open(int port, OpenAccess) override {
    if (line_.refuseOpen) return doserr::kGeneralFailure;
    line_.opened.push_back(port);
    return doserr::kNone;
  }
  uint16_t configure(const SerialSettings& s) override {
    line_.configured.push_back(s);
    return line_.refuseSettings ? doserr::kInvalidFunction : doserr::kNone;
  }
  uint16_t read(uint8_t* buffer, uint16_t size, uint16_t* got) override {
    *got = 0;
    if (line_.arriving.empty()) return doserr::kNone;
    std::string& next = line_.arriving.front();
    const size_t n = std::min<size_t>(size, next.size());
    next.copy(reinterpret_cast<char*>(buffer), n);
    next.erase(0, n);
    *got = static_cast<uint16_t>(n);
    if (next.empty()) line_.arriving.pop_front();
    return doserr::kNone;
  }
  uint16_t write(const uint8_t* bytes, uint16_t size, uint16_t* written) override {
    line_.sent.append(reinterpret_cast<const char*>(bytes), size);
    *written = size;
    return doserr::kNone;
  }
  uint16_t close() override {
    ++line_.closes;
    return doserr::kNone;
  }
  DosFault lastFault() const override { return {}; }

 private:
  FakeSerialLine& line_;
};

/// Ports on one line that the caller keeps.
class FakeSerialPorts final : public SerialPorts {
 public:
  explicit FakeSerialPorts(FakeSerialLine& line) : line_(line) {}
  std::unique_ptr<SerialPort> make() override { return std::make_unique<FakeSerialPort>(line_); }

 private:
  FakeSerialLine& line_;
};

/// Ports for a test that opens none: each refuses to open.
inline SerialPorts& noSerialPorts() {
  static FakeSerialLine line = [] {
    FakeSerialLine refusing;
    refusing.refuseOpen = true;
    return refusing;
  }();
  static FakeSerialPorts ports(line);
  return ports;
}

}  // namespace zolf::host
