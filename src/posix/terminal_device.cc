// The terminal's descriptors, read and written here alone (terminal_device.h).
#include "posix/terminal_device.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "posix/signal_waits.h"
#include "posix/terminal_resets.h"
#include "posix/write_all.h"

namespace zolf::host {
namespace {

// What one read of the keys takes at most.
constexpr size_t kReadPiece = 512;

}  // namespace

TerminalDevice::~TerminalDevice() { output_.release(); }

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

// The request tcgetpgrp makes of the terminal: -1 when it cannot be had.
pid_t TerminalDevice::foregroundGroup() const {
  pid_t group = 0;
  return ::ioctl(keysFd_, TIOCGPGRP, &group) == 0 ? group : -1;
}

// The screen's descriptor shares its open file description with the shell, which must
// not be changed: it is written through a new non-blocking open file description of
// the same terminal (SharedOutput), so that the waits for room
// are the run loop's; -1 where there is none.
int TerminalDevice::ownDescription() {
  const WriteTarget to = output_.to(screenFd_);
  return to.way == WriteTarget::Way::kWrite ? to.fd : -1;
}

size_t TerminalDevice::write(std::string_view bytes, Deadline deadline, Ends ends) {
  const int own = ownDescription();
  if (own < 0) return writeShared(bytes, deadline);
  return writeLoop(&loop_, own, bytes, WriteReach::kAllOfIt, deadline, ends);
}

// Through the shared open file description, which blocks: a write that waits is ended
// by the signals (without a deadline on the run's attention, with one once
// nothing but the deadline may end it).
size_t TerminalDevice::writeShared(std::string_view bytes, Deadline deadline) {
  size_t written = 0;
  while (written < bytes.size()) {
    const char* rest = bytes.data() + written;
    const size_t size = bytes.size() - written;
    const long n = deadline.isNever() ? writeInterruptible(loop_, screenFd_, rest, size, true)
                                      : writeWithin(loop_, screenFd_, rest, size, deadline.msLeft());
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) errno = EIO;
    break;
  }
  return written;
}

void TerminalDevice::keepForRestore(const termios& saved, bool sequences) {
  restore_.saved = saved;
  restore_.sequences = sequences;
}

void TerminalDevice::forgetScreenMarks() {
  restore_.regionSet.store(false);
  restore_.styleChanged.store(false);
}

// DECSC and DECRC keep the cursor where it is across the region reset,
// which homes it.
void TerminalDevice::putBack() {
  if (restore_.sequences) {
    if (restore_.regionSet.load()) {
      writeNow(resets::kKeepCursor);
      writeNow(resets::kScrollRegion);
      writeNow(resets::kPutCursorBack);
    }
    writeNow(resets::kAttributes);
    if (restore_.styleChanged.load()) writeNow(resets::kCursorStyle);
    writeNow(resets::kCursorShown);
  }
  forgetScreenMarks();
  setModes(restore_.saved);
}

// Through the new open file description once there is one: it is non-blocking.
// Nothing is opened here, as a signal handler's exit path may come here too.
void TerminalDevice::writeNow(const char* text) {
  const bool own = output_.chosen && output_.target.way == WriteTarget::Way::kWrite;
  writeAll(own ? output_.target.fd : screenFd_, text, std::strlen(text));
}

}  // namespace zolf::host
