#include "host/run_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "host/signal_action.h"

namespace zolf::host {

namespace detail {
std::atomic<unsigned> signalsNoted{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);
}  // namespace detail

namespace {

std::atomic<int> termination{0};
std::atomic<ImmediateRestore> immediateRestores[4] = {};
static_assert(std::atomic<ImmediateRestore>::is_always_lock_free);

void runImmediateRestores() {
  for (std::atomic<ImmediateRestore>& slot : immediateRestores)
    if (const ImmediateRestore restore = slot.load()) restore();
}
std::atomic<bool> signalBreak{false};
std::atomic<bool> keysArrived{false};
std::atomic<bool> callCut{false};
std::atomic<bool> breakWasTaken{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
int wakePipe[2] = {-1, -1};
bool interruptHandled = false;

// The keyboard's watch: its own description of the terminal raises the keys'
// signal (which also ends the blocked calls below now and then). SIGURG is used because its default action is to ignore it: for the
// moment between switching the signal on and naming this process as its
// receiver the terminal sends it to its whole foreground process group.
constexpr int kKeysSignal = SIGURG;
KeyboardWatch* keyboardWatch = nullptr;
int keysFd = -1;
dev_t keyboardDevice = 0;
bool keyboardDeviceKnown = false;

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP,   SIGQUIT, SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR};

void wake() {
  if (wakePipe[1] < 0) return;
  const char byte = 1;
  (void)!::write(wakePipe[1], &byte, 1);  // a full pipe is already awake
}

void onInterrupt(int) {
  const int savedErrno = errno;
  signalBreak.store(true);
  detail::signalsNoted.fetch_add(1);
  wake();
  errno = savedErrno;
}

void onKeys(int) {
  const int savedErrno = errno;
  keysArrived.store(true);
  wake();
  errno = savedErrno;
}

void onTermination(int signal) {
  const int savedErrno = errno;
  int none = 0;
  if (!termination.compare_exchange_strong(none, signal)) {
    // Asked again while the first request is acted on: end now.
    runImmediateRestores();
    setSignalAction(signal, SIG_DFL, 0);
    ::raise(signal);  // delivered when this handler returns
  }
  detail::signalsNoted.fetch_add(1);
  wake();
  errno = savedErrno;
}

bool ignoredAtStart(int signal) {
  struct sigaction old {};
  return ::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

// Outside the waits below, the interrupt and the keys' signal let a call
// they meet go on (SA_RESTART); inside, they end a call that blocks.
void setRestarting(bool restart) {
  const int flags = restart ? SA_RESTART : 0;
  if (interruptHandled) setSignalAction(SIGINT, onInterrupt, flags);
  setSignalAction(kKeysSignal, onKeys, flags);
}

// A blocked call that only a signal can end. A signal that comes between the
// last look at the flags and the start of the call is not seen by the call:
// a timer that raises the keys' signal now and then makes it look again.
class SignalsEndBlockedCalls {
 public:
  SignalsEndBlockedCalls() {
    setRestarting(false);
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
    setRestarting(true);
    errno = savedErrno;
  }

 private:
  static constexpr long kLookAgainNs = 200'000'000;
  timer_t timer_{};
  bool timerMade_ = false;
};

// What is written at once, without waiting, when the descriptor shows room.
constexpr size_t kPieceWithoutWaiting = 64;

bool sameDevice(int fd, dev_t device) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device;
}

}  // namespace

void installRunSignals() {
  if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  // The break lets a call that delivers bytes complete; the waits of the file
  // services end on it by themselves (waitReady, openEndingOnBreak).
  if (!ignoredAtStart(SIGINT)) {
    interruptHandled = true;
    setSignalAction(SIGINT, onInterrupt, SA_RESTART);
  }
  // No SA_RESTART: a blocked read or write returns, and the host services see
  // the request instead of trying again.
  for (int signal : kTerminationSignals)
    if (!ignoredAtStart(signal)) setSignalAction(signal, onTermination, 0);
  setSignalAction(SIGPIPE, SIG_IGN, 0);
  setSignalAction(kKeysSignal, onKeys, SA_RESTART);
}

int terminationSignal() { return termination.load(); }

bool takeBreakFromSignal() { return signalBreak.exchange(false); }

bool breakFromSignalPending() { return signalBreak.load(); }

void noteBreakFromSignal() {
  signalBreak.store(true);
  detail::signalsNoted.fetch_add(1);
  wake();
}

void watchKeyboard(int terminalFd, KeyboardWatch* watch) {
  if (keysFd >= 0) {
    ::close(keysFd);
    keysFd = -1;
  }
  keyboardWatch = watch;
  keyboardDeviceKnown = false;
  if (!watch) return;
  struct stat st;
  if (::fstat(terminalFd, &st) == 0 && S_ISCHR(st.st_mode)) {
    keyboardDevice = st.st_rdev;
    keyboardDeviceKnown = true;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", terminalFd);
  keysFd = ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (keysFd >= 0 &&
      (::fcntl(keysFd, F_SETSIG, kKeysSignal) != 0 || ::fcntl(keysFd, F_SETFL, O_ASYNC | O_NONBLOCK) != 0 ||
       ::fcntl(keysFd, F_SETOWN, ::getpid()) != 0)) {
    ::close(keysFd);
    keysFd = -1;
  }
  keysArrived.store(true);  // look once: keys may be there already
}

bool isKeyboardTerminal(int fd) {
  if (!::isatty(fd)) return false;
  if (keyboardDeviceKnown && sameDevice(fd, keyboardDevice)) return true;
  const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty < 0) return false;
  struct stat st;
  const bool same = ::fstat(tty, &st) == 0 && sameDevice(fd, st.st_rdev);
  ::close(tty);
  return same;
}

bool breakWanted(bool lookAtKeyboard) {
  if (signalBreak.load()) return true;
  KeyboardWatch* watch = keyboardWatch;
  if (!watch) return false;
  if (lookAtKeyboard && keysArrived.exchange(false)) watch->pumpForBreak();
  return watch->breakNoted();
}

bool runEnding() { return termination.load() != 0 || breakWasTaken.load(); }

bool attentionWanted(bool lookAtKeyboard) { return runEnding() || breakWanted(lookAtKeyboard); }

bool waitReady(int fd, short events, bool lookAtKeyboard) {
  if (attentionWanted(lookAtKeyboard)) return false;
  pollfd now{fd, events, 0};
  if (::poll(&now, 1, 0) > 0) return true;  // ready without waiting
  for (;;) {
    // Drained before the flags are looked at: a signal after the look still
    // leaves a byte in the pipe that ends the poll below.
    drainWakes();
    if (attentionWanted(lookAtKeyboard)) return false;
    pollfd p[2] = {{fd, events, 0}, {wakePipe[0], POLLIN, 0}};
    const int ready = ::poll(p, wakePipe[0] >= 0 ? 2 : 1, -1);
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

void noteBreakTaken() { breakWasTaken.store(true); }

bool breakTaken() { return breakWasTaken.load(); }

bool waitChildEndingOnBreak(pid_t child, int* status) {
  if (breakWasTaken.load()) return false;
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

void noteCallCut() { callCut.store(true); }

bool takeCallCut() { return callCut.exchange(false); }

int wakeFd() { return wakePipe[0]; }

void wakeFromSignal() { wake(); }

void addImmediateRestore(ImmediateRestore restore) {
  for (std::atomic<ImmediateRestore>& slot : immediateRestores) {
    ImmediateRestore empty = nullptr;
    if (slot.load() == restore || slot.compare_exchange_strong(empty, restore)) return;
  }
}

void drainWakes() {
  if (wakePipe[0] < 0) return;
  char buffer[64];
  while (::read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

void endBySignal(int signal) {
  runImmediateRestores();
  setSignalAction(signal, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // only if the signal did not end the process
}

void noteTermination(int signal) {
  termination.store(signal);
  detail::signalsNoted.fetch_add(1);
  wake();
}

void clearTermination() {
  termination.store(0);
  breakWasTaken.store(false);
}

}  // namespace zolf::host
