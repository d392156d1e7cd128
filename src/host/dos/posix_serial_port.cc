/*
 * Drives a serial port through one host descriptor, which open obtains and close gives up. A
 * terminal is made raw on opening and gets its saved settings back on closing; anything else only
 * carries bytes and refuses a change of settings. Reads and writes wait in a way that a break or a
 * termination request can end. Each failure passes through one helper that keeps the full fault
 * for lastFault and returns its error code.
 */
#include "host/dos/posix_serial_port.h"

// The serial port over a host terminal device and termios.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host/dos/dos_devices.h"
#include "host/dos/errno_table.h"
#include "host/dos/serial_line.h"
#include "host/signal_waits.h"

namespace zolf::host {
namespace {

int accessFlags(OpenAccess access) {
  switch (access) {
    case OpenAccess::kRead: return O_RDONLY;
    case OpenAccess::kWrite: return O_WRONLY;
    case OpenAccess::kReadWrite: return O_RDWR;
  }
  return O_RDWR;
}

class PosixSerialPort final : public SerialPort {
 public:
  ~PosixSerialPort() override { close(); }

  uint16_t open(int port, OpenAccess access) override {
    // An object holds one line at a time, so a second open fails and leaves the first descriptor
    // as it was.
    if (fd_ >= 0) return fail(criticalFault(criterr::kUnknownUnit, false));
    const DeviceTarget target = deviceTarget(port == 2 ? NamedDevice::kCom2 : NamedDevice::kCom1);
    if (target.hostPath.empty()) return fail(criticalFault(criterr::kUnknownUnit, false));
    fd_ = openSerialLine(target.hostPath, accessFlags(access));
    if (fd_ < 0) return fail(criticalFault(criterr::kUnknownUnit, false));
    // A stand-in that is no terminal (a file, a FIFO) carries bytes only.
    terminal_ = ::isatty(fd_);
    if (terminal_ && !makeLineRaw(fd_, &saved_)) {
      ::close(fd_);
      // Marks the port closed again, so that a later close or the destructor neither restores
      // settings that were not saved nor closes the number twice.
      fd_ = -1;
      return fail(criticalFault(criterr::kUnknownUnit, false));
    }
    return doserr::kNone;
  }

  uint16_t configure(const SerialSettings& settings) override {
    // A request that changes nothing succeeds before the port is looked at, even when it is closed
    // or no terminal.
    if (settings.keepsAll()) return doserr::kNone;
    if (fd_ < 0 || !terminal_ || !applyLineSettings(fd_, settings))
      return fail(DosFault::invalidFunction());
    return doserr::kNone;
  }

  uint16_t read(uint8_t* buffer, uint16_t size, uint16_t* got) override {
    *got = 0;
    // The wait for data ends on a break or a termination request.
    if (!waitReady(fd_, POLLIN)) return fail(interruptedFault(true));
    const long n = readSerialLine(fd_, buffer, size);
    if (n < 0) return fail(faultForErrno(errno, FaultSite::kTransfer, true));
    *got = static_cast<uint16_t>(n);
    return doserr::kNone;
  }

  uint16_t write(const uint8_t* bytes, uint16_t size, uint16_t* written) override {
    *written = 0;
    size_t total = 0;
    // Goes on after partial writes: if 10 bytes are asked for and 4 are taken, the next round
    // offers the last 6. Each failing exit first stores the total, so the caller learns how much
    // went out.
    while (total < size) {
      if (!writable()) {
        *written = static_cast<uint16_t>(total);
        return fail(interruptedFault(true));
      }
      const ssize_t n = ::write(fd_, bytes + total, size - total);
      // Going round again passes through the writable check, so a signal that asked for
      // termination can end the write there.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *written = static_cast<uint16_t>(total);
        return fail(faultForErrno(errno, FaultSite::kTransfer, true));
      }
      // Ends the loop rather than spinning; the call then succeeds with a short count.
      if (n == 0) break;
      total += static_cast<size_t>(n);
    }
    *written = static_cast<uint16_t>(total);
    return doserr::kNone;
  }

  uint16_t close() override {
    if (fd_ < 0) return doserr::kNone;
    // The settings can only be put back while the descriptor is still open.
    if (terminal_) restoreLine(fd_, saved_);
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports EINTR.
    if (::close(fd) != 0 && errno != EINTR) return fail(faultForErrno(errno, FaultSite::kClose, true));
    return doserr::kNone;
  }

  DosFault lastFault() const override { return fault_; }

 private:
  // What goes without waiting is sent; a wait ends on a break, and once
  // termination is asked for nothing waits.
  bool writable() const {
    // Polling without a wait comes first, so a line that is ready still takes bytes after a
    // termination request.
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) > 0) return true;
    if (terminationSignal() != 0) return false;
    return waitReady(fd_, POLLOUT);
  }

  // A success does not clear the stored fault, so lastFault means something only after a call that
  // failed.
  uint16_t fail(const DosFault& fault) {
    fault_ = fault;
    return fault.error;
  }

  int fd_ = -1;
  bool terminal_ = false;
  termios saved_{};
  DosFault fault_;
};

}  // namespace

std::unique_ptr<SerialPort> makePosixSerialPort() { return std::make_unique<PosixSerialPort>(); }

}  // namespace zolf::host
