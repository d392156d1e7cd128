// The waits that the run's signals end (signal_waits.h).
#include "host/signal_waits.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "host/run_notes.h"
#include "host/signal_handlers.h"

namespace zolf::host {
namespace {

using detail::runNotes;

// A blocked call that only a signal can end. A signal that comes between the
// last look at the notes and the start of the call is not seen by the call:
// a timer that raises the keys' signal now and then makes it look again.
class SignalsEndBlockedCalls {
 public:
  SignalsEndBlockedCalls() {
    setSignalsRestartCalls(false);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = kKeysSignal;
    timerMade_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
    if (timerMade_) {
      const itimerspec every{{0, kLookAgainNs}, {0, kLookAgainNs}};
      ::timer_settime(timer_, 0, &every, nullptr);
    }
  }
  ~SignalsEndBlockedCalls() {
    const int savedErrno = errno;
    if (timerMade_) ::timer_delete(timer_);
    setSignalsRestartCalls(true);
    errno = savedErrno;
  }

 private:
  static constexpr long kLookAgainNs = 200'000'000;
  timer_t timer_{};
  bool timerMade_ = false;
};

// What is written at once, without waiting, when the descriptor shows room.
constexpr size_t kPieceWithoutWaiting = 64;

}  // namespace

bool runEnding() { return runNotes.termination.load() != 0 || runNotes.breakTaken.load(); }

bool attentionWanted(bool lookAtKeyboard) { return runEnding() || breakWanted(lookAtKeyboard); }

bool waitReady(int fd, short events, bool lookAtKeyboard) {
  if (attentionWanted(lookAtKeyboard)) return false;
  pollfd now{fd, events, 0};
  if (::poll(&now, 1, 0) > 0) return true;  // ready without waiting
  for (;;) {
    // Drained before the notes are looked at: a signal after the look still
    // leaves a byte in the pipe that ends the poll below.
    drainWakes();
    if (attentionWanted(lookAtKeyboard)) return false;
    const int wake = wakeFd();
    pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(p, wake >= 0 ? 2 : 1, -1);
    if (ready > 0 && p[0].revents) return true;
    if (ready < 0 && errno != EINTR) return true;  // let the call itself tell
  }
}

int openEndingOnBreak(const char* path, int flags, mode_t mode) {
  SignalsEndBlockedCalls scope;
  for (;;) {
    if (attentionWanted(true)) {
      errno = EINTR;
      return -1;
    }
    const int fd = ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

long writeEndingOnBreak(int fd, const void* bytes, size_t size, bool lookAtKeyboard) {
  SignalsEndBlockedCalls scope;
  for (;;) {
    if (attentionWanted(lookAtKeyboard)) {
      errno = EINTR;
      return -1;
    }
    const ssize_t n = ::write(fd, bytes, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

long writeWithin(int fd, const void* bytes, size_t size, int waitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  pollfd p{fd, POLLOUT, 0};
  int ready;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready >= 0 || errno != EINTR) break;
  }
  if (ready == 0 || (ready > 0 && !(p.revents & (POLLOUT | POLLERR | POLLHUP)))) {
    errno = EINTR;
    return -1;
  }
  SignalsEndBlockedCalls scope;
  return ::write(fd, bytes, size);
}

long writeWithoutWaiting(int fd, const void* bytes, size_t size) {
  // A description of its own that does not block, on the pipe or device
  // behind fd (whose own description is shared with others and must not be
  // changed): it takes what there is room for, however full the pipe shows.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int own = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own >= 0) {
    const ssize_t n = ::write(own, bytes, size);
    const int err = errno;
    ::close(own);
    errno = n < 0 && (err == EAGAIN || err == EWOULDBLOCK) ? EINTR : err;
    return n;
  }
  // Not to be opened again (a socket, a pipe without a reader): a small
  // piece where it shows room; a terminal that might still hold it back is
  // ended by the signals.
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLOUT | POLLERR))) {
    errno = EINTR;
    return -1;
  }
  SignalsEndBlockedCalls scope;
  return ::write(fd, bytes, size < kPieceWithoutWaiting ? size : kPieceWithoutWaiting);
}

bool waitChildEndingOnBreak(pid_t child, int* status) {
  if (breakTaken()) return false;
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  if (pidFd >= 0) {
    const bool ended = waitReady(pidFd, POLLIN, true);
    ::close(pidFd);
    if (!ended) return false;
    while (::waitpid(child, status, 0) < 0)
      if (errno != EINTR) return false;
    return true;
  }
  // Without a process descriptor: a blocked wait that the signals end.
  SignalsEndBlockedCalls scope;
  for (;;) {
    if (attentionWanted(true)) return false;
    const pid_t got = ::waitpid(child, status, 0);
    if (got == child) return true;
    if (got < 0 && errno != EINTR) return false;
  }
}

}  // namespace zolf::host
