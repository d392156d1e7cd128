// The terminal's descriptors, read and written here alone (terminal_device.h).
#include "host/terminal_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/signal_waits.h"
#include "host/write_all.h"

namespace zolf::host {
namespace {

// What one read of the keys takes at most.
constexpr size_t kReadPiece = 512;

bool sameDevice(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev && sa.st_ino == sb.st_ino;
}

}  // namespace

TerminalDevice::~TerminalDevice() {
  if (own_ >= 0) ::close(own_);
}

bool TerminalDevice::takeWaiting(std::string* bytes) {
  for (;;) {
    pollfd p{keysFd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;
    if (!(p.revents & POLLIN)) return false;  // POLLHUP, POLLERR or POLLNVAL alone
    char buffer[kReadPiece];
    const ssize_t n = ::read(keysFd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes->append(buffer, static_cast<size_t>(n));
  }
}

size_t TerminalDevice::inputQueued() const {
  int waiting = 0;
  if (::ioctl(keysFd_, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return static_cast<size_t>(waiting);
}

// Each byte goes back as if typed again (TIOCSTI). A kernel that refuses it
// (built without the legacy call, and no privilege) loses them.
void TerminalDevice::typeAgain(std::string_view bytes) {
  for (char byte : bytes)
    if (::ioctl(keysFd_, TIOCSTI, &byte) != 0) break;
}

bool TerminalDevice::modes(termios* modes) const { return ::tcgetattr(keysFd_, modes) == 0; }

bool TerminalDevice::setModes(const termios& modes) { return ::tcsetattr(keysFd_, TCSANOW, &modes) == 0; }

bool TerminalDevice::screenModes(termios* modes) const { return ::tcgetattr(screenFd_, modes) == 0; }

bool TerminalDevice::windowSize(int* columns, int* rows) const {
  winsize size{};
  const int fd = screenFd_ >= 0 ? screenFd_ : keysFd_;
  if (fd < 0 || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

pid_t TerminalDevice::foregroundGroup() const { return ::tcgetpgrp(keysFd_); }

// The screen's descriptor shares its description with the shell, which must
// not be changed: a description of the same terminal of its own is opened,
// one that does not block, so that the waits for room are the run loop's.
int TerminalDevice::ownDescription() {
  if (own_ != kNotOpened) return own_;
  own_ = -1;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", screenFd_);
  const int own = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return own_;
  if (::isatty(own) && sameDevice(own, screenFd_))
    own_ = own;
  else
    ::close(own);
  return own_;
}

size_t TerminalDevice::write(std::string_view bytes, Deadline deadline, detail::StopTest stop, void* context) {
  const int own = ownDescription();
  if (own < 0) return writeShared(bytes, deadline);
  return detail::writeLoop(own, bytes.data(), bytes.size(), WriteReach::kAllOfIt, deadline, stop, context);
}

// Through the shared description, which blocks: a write that waits is ended
// by the signals (without a deadline on the run's attention, with one once
// nothing but the deadline may end it).
size_t TerminalDevice::writeShared(std::string_view bytes, Deadline deadline) {
  size_t written = 0;
  while (written < bytes.size()) {
    const char* rest = bytes.data() + written;
    const size_t size = bytes.size() - written;
    const long n = deadline.isNever() ? writeEndingOnBreak(screenFd_, rest, size, true)
                                      : writeWithin(screenFd_, rest, size, deadline.msLeft());
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) errno = EIO;
    break;
  }
  return written;
}

// Through the description of its own once there is one: it never blocks.
void TerminalDevice::writeNow(const char* text) {
  writeAll(own_ >= 0 ? own_ : screenFd_, text, std::strlen(text));
}

}  // namespace zolf::host
