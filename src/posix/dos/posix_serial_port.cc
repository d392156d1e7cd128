#include "posix/dos/posix_serial_port.h"

// The serial port over a host terminal device and termios.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "posix/dos/dos_devices.h"
#include "posix/dos/errno_table.h"
#include "posix/dos/serial_line.h"
#include "posix/signal_waits.h"
#include "posix/write_all.h"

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
  explicit PosixSerialPort(RunLoop& loop) : loop_(loop) {}
  ~PosixSerialPort() override { close(); }

  uint16_t open(int port, OpenAccess access) override {
    if (fd_ >= 0) return fail(criticalFault(criterr::kUnknownUnit, false));
    const DeviceTarget target = deviceTarget(port == 2 ? NamedDevice::kCom2 : NamedDevice::kCom1);
    if (target.hostPath.empty()) return fail(criticalFault(criterr::kUnknownUnit, false));
    fd_ = openSerialLine(target.hostPath, accessFlags(access));
    if (fd_ < 0) return fail(criticalFault(criterr::kUnknownUnit, false));
    // A stand-in that is no terminal (a file, a FIFO) carries bytes only.
    terminal_ = ::isatty(fd_);
    if (terminal_ && !makeLineRaw(fd_, &saved_)) {
      ::close(fd_);
      fd_ = -1;
      return fail(criticalFault(criterr::kUnknownUnit, false));
    }
    return doserr::kNone;
  }

  uint16_t configure(const SerialSettings& settings) override {
    if (settings.keepsAll()) return doserr::kNone;
    if (fd_ < 0 || !terminal_ || !applyLineSettings(fd_, settings))
      return fail(DosFault::invalidFunction());
    return doserr::kNone;
  }

  uint16_t read(uint8_t* buffer, uint16_t size, uint16_t* got) override {
    *got = 0;
    // The wait for data ends on a break or a termination request.
    if (!waitReady(loop_, fd_, Watch::kReadable)) return fail(interruptedFault(true));
    const long n = readSerialLine(loop_, fd_, buffer, size);
    if (n < 0) return fail(faultForErrno(errno, FaultSite::kTransfer, true));
    *got = static_cast<uint16_t>(n);
    return doserr::kNone;
  }

  uint16_t write(const uint8_t* bytes, uint16_t size, uint16_t* written) override {
    // What goes without waiting is sent; a wait for room ends on a break,
    // and once termination is asked for nothing waits.
    const size_t n = writeLoop(&loop_, output_.to(fd_), std::string_view(reinterpret_cast<const char*>(bytes), size),
                               WriteReach::kAllOfIt, Deadline::never(), Ends::kBreakOrKeys);
    *written = static_cast<uint16_t>(n);
    if (n == size) return doserr::kNone;
    if (errno == EINTR) return fail(interruptedFault(true));
    return fail(faultForErrno(errno, FaultSite::kTransfer, true));
  }

  uint16_t close() override {
    if (fd_ < 0) return doserr::kNone;
    if (terminal_) restoreLine(fd_, saved_);
    output_.release();
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports EINTR.
    if (::close(fd) != 0 && errno != EINTR) return fail(faultForErrno(errno, FaultSite::kClose, true));
    return doserr::kNone;
  }

  DosFault lastFault() const override { return fault_; }

 private:
  RunLoop& loop_;
  uint16_t fail(const DosFault& fault) {
    fault_ = fault;
    return fault.error;
  }

  int fd_ = -1;
  bool terminal_ = false;
  termios saved_{};
  SharedOutput output_;  ///< the line written without blocking
  DosFault fault_;
};

}  // namespace

std::unique_ptr<SerialPort> makePosixSerialPort(RunLoop& loop) { return std::make_unique<PosixSerialPort>(loop); }

}  // namespace zolf::host
