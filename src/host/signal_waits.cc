// The waits that the run's signals end (signal_waits.h).
#include "host/signal_waits.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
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

// After a break, what is still written (the break's message, what the files
// hold) goes to a reader that is slow but still reading for this long in
// all, counted from the first such write; then the rest is dropped. A
// termination request waits for nothing.
constexpr std::chrono::milliseconds kBreakOutputBound{800};

// Milliseconds left for the output of the way out.
int wayOutMsLeft() {
  if (runNotes.termination.load() != 0) return 0;
  using std::chrono::steady_clock;
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          steady_clock::now().time_since_epoch()).count();
  int64_t deadline = 0;
  const int64_t bound = std::chrono::duration_cast<std::chrono::nanoseconds>(kBreakOutputBound).count();
  runNotes.wayOutDeadlineNs.compare_exchange_strong(deadline, now + bound);
  deadline = runNotes.wayOutDeadlineNs.load();
  constexpr int64_t kNsPerMs = 1'000'000;
  return deadline > now ? static_cast<int>((deadline - now + kNsPerMs - 1) / kNsPerMs) : 0;
}

// Waits until fd shows room, within what is left of the way out's bound; a
// termination request ends the wait. True when it shows room (a hang-up or an
// error counts: the write that follows tells).
bool roomWithinTheWayOut(int fd) {
  for (;;) {
    drainWakes();
    const int left = wayOutMsLeft();
    if (left <= 0) return false;
    const int wake = wakeFd();
    pollfd p[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(p, wake >= 0 ? 2 : 1, left);
    if (ready > 0 && p[0].revents) return true;
    if (ready < 0 && errno != EINTR) return true;
  }
}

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
  // Output that can seek (a file, a block device) takes its bytes where the
  // earlier ones ended and never waits for a reader: written as it is. A
  // description of its own would start at offset 0.
  if (::lseek(fd, 0, SEEK_CUR) >= 0) return ::write(fd, bytes, size);
  struct stat st;
  const bool socket = ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
  // Otherwise a description of its own that does not block, on the pipe or
  // device behind fd (whose own description is shared with others and must
  // not be changed); a socket takes a send that does not wait.
  int own = -1;
  if (!socket) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    own = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  if (socket || own >= 0) {
    for (;;) {
      const ssize_t n = socket ? ::send(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(own, bytes, size);
      const int err = errno;
      if (n >= 0 || (err != EAGAIN && err != EWOULDBLOCK && err != EINTR) || !roomWithinTheWayOut(fd)) {
        if (own >= 0) ::close(own);
        errno = n < 0 && (err == EAGAIN || err == EWOULDBLOCK) ? EINTR : err;
        return n;
      }
    }
  }
  // Not to be opened again (a pipe without a reader): a small piece once it
  // shows room; a write that might still be held back is ended by the
  // signals.
  if (!roomWithinTheWayOut(fd)) {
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
