#pragma once
/// File services for the fuzz targets: one file served from memory, in reads
/// of at most a chosen size, on drives A to F with fixed current directories,
/// and a console that drops everything.

#include <algorithm>
#include <cstring>
#include <string>

#include "files/text_console.h"
#include "host/dos.h"

namespace zolf::fuzz {

class MemoryDos final : public host::Dos {
 public:
  std::string file;            ///< the bytes of every file opened
  uint16_t readLimit = 512;    ///< at most this many bytes per read
  bool characterDevice = false;
  size_t reads = 0;

  uint16_t open(const std::string&, host::OpenAccess, uint16_t* handle) override {
    *handle = 5;
    at_ = 0;
    return 0;
  }
  uint16_t create(const std::string&, uint16_t*) override { return host::doserr::kAccessDenied; }
  uint16_t close(uint16_t) override { return 0; }
  uint16_t read(uint16_t, uint8_t* buffer, uint16_t size, uint16_t* got) override {
    ++reads;
    const size_t n = std::min<size_t>({size, readLimit, file.size() - at_});
    std::memcpy(buffer, file.data() + at_, n);
    at_ += n;
    *got = static_cast<uint16_t>(n);
    return 0;
  }
  uint16_t write(uint16_t, const uint8_t*, uint16_t size, uint16_t* written) override {
    *written = size;
    return 0;
  }
  uint16_t seek(uint16_t, uint8_t, int32_t, uint32_t* position) override {
    *position = 0;
    return 0;
  }
  uint16_t deviceInfo(uint16_t, uint16_t* info) override {
    *info = characterDevice ? host::devinfo::kIsDevice : 0;
    return 0;
  }
  uint16_t setRawMode(uint16_t) override { return 0; }
  uint16_t isRemote(uint16_t, bool* remote) override {
    *remote = false;
    return 0;
  }
  host::DosFault lastFault() override { return fault_; }
  void resetDisks() override {}

  // Drives A to F exist, C is current; E's current directory cannot be read.
  uint8_t currentDrive() override { return 2; }
  uint16_t diskFreeSpace(uint8_t drive) override {
    if (drive >= 1 && drive <= 6) return 0;
    fault_ = {host::doserr::kInvalidDrive, host::doserr::kInvalidDrive, host::criterr::kNone, false};
    return host::doserr::kInvalidDrive;
  }
  uint16_t currentDirectory(uint8_t drive, std::string* directory) override {
    switch (drive) {
      case 3: *directory = "WORK\\SUB"; return 0;
      case 4: *directory = "A2345678.ABC\\B2345678.ABC\\C2345678.ABC\\D2345678.ABC\\E2345678.ABC\\F2345678.ABC\\G2345678.ABC\\H2345678.ABC"; return 0;
      case 5: return host::doserr::kInvalidDrive;
      default: directory->clear(); return 0;
    }
  }

 private:
  size_t at_ = 0;
  host::DosFault fault_;
};

class SilentConsole final : public files::TextConsole {
 public:
  void printItem(std::string_view) override {}
  void lineEnd() override {}
  void putChar(uint8_t) override {}
  int column() const override { return 0; }
  int width() const override { return 80; }
  void directOut(uint8_t) override {}
};

}  // namespace zolf::fuzz
