#include "host/terminal/output_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "host/signal_waits.h"

namespace zolf::host {
namespace {

using Clock = std::chrono::steady_clock;

// How long the last words of a run that is ending ("*Break*", the closing
// prompt, the hand-back) may wait, per flush, for a terminal to take them.
constexpr std::chrono::milliseconds kEndingWait{250};

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// The milliseconds left until the deadline, which the first call sets.
int msLeft(long long* deadlineMs) {
  const long long now = nowMs();
  if (*deadlineMs == 0) *deadlineMs = now + kEndingWait.count();
  return *deadlineMs > now ? static_cast<int>(*deadlineMs - now) : 0;
}

bool sameDevice(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev && sa.st_ino == sb.st_ino;
}

}  // namespace

FdSink::~FdSink() {
  if (own_ >= 0) ::close(own_);
}

int FdSink::ownDescription() {
  if (own_ != kNotOpened) return own_;
  own_ = -1;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_);
  const int own = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return own_;
  if (::isatty(own) && sameDevice(own, fd_))
    own_ = own;
  else
    ::close(own);
  return own_;
}

// A wait for the terminal that a break or a termination request cut short
// means the run is on its way out, whichever road it then takes (a break
// taken, an error report whose closing prompt the break then answers): from
// then on the last words wait only a short while.
bool FdSink::ending() const { return cut_ || runEnding(); }

long FdSink::writeOnce(int own, const char* bytes, size_t size, int waitMs) {
  if (own >= 0) return ::write(own, bytes, size);
  // Through the shared description, which blocks: the signals end the wait.
  if (!ending()) {
    const long n = writeEndingOnBreak(fd_, bytes, size, true);
    if (n < 0 && errno == EINTR) cut_ = true;
    return n;
  }
  return writeWithin(fd_, bytes, size, waitMs);
}

bool FdSink::waitForRoom(int fd, long long* endingDeadlineMs) {
  if (!ending()) {
    if (waitReady(fd, POLLOUT, true)) return true;
    cut_ = true;
    return false;
  }
  // A termination request waits for nothing; after the break, a short while.
  for (;;) {
    const int left = terminationSignal() != 0 ? 0 : msLeft(endingDeadlineMs);
    pollfd p{fd, POLLOUT, 0};
    const int ready = left > 0 ? ::poll(&p, 1, left) : 0;
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return true;  // the write tells
    givenUp_ = true;
    return false;
  }
}

size_t FdSink::writeSome(std::string_view bytes) {
  const int own = ownDescription();
  long long endingDeadlineMs = 0;
  size_t taken = 0;
  while (taken < bytes.size() && !givenUp_) {
    const bool brief = ending();
    const int waitMs = brief && terminationSignal() == 0 ? msLeft(&endingDeadlineMs) : 0;
    const long n = writeOnce(own, bytes.data() + taken, bytes.size() - taken, waitMs);
    if (n > 0) {
      taken += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (own < 0) {
        // The blocked write was ended by a break or a termination, or
        // took nothing within its time at the end.
        if (brief) givenUp_ = true;
        break;
      }
      if (!waitForRoom(own, &endingDeadlineMs)) break;
    } else {
      givenUp_ = true;  // the terminal failed (it hung up): nothing more goes
    }
  }
  return taken;
}

}  // namespace zolf::host
