#include "host/run_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "host/signal_action.h"
#include "host/tty_mode.h"

namespace zolf::host {

namespace detail {
std::atomic<unsigned> signalsNoted{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);
}  // namespace detail

namespace {

std::atomic<int> termination{0};
std::atomic<bool> signalBreak{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
int wakePipe[2] = {-1, -1};

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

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

void onTermination(int signal) {
  const int savedErrno = errno;
  int none = 0;
  if (!termination.compare_exchange_strong(none, signal)) {
    // Asked again while the first request is acted on: end now.
    restoreTerminalNow();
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

}  // namespace

void installRunSignals() {
  if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  // The break completes a blocked call: it is taken at the next statement check.
  if (!ignoredAtStart(SIGINT)) setSignalAction(SIGINT, onInterrupt, SA_RESTART);
  // No SA_RESTART: a blocked read or write returns, and the host services see
  // the request instead of trying again.
  for (int signal : kTerminationSignals)
    if (!ignoredAtStart(signal)) setSignalAction(signal, onTermination, 0);
  setSignalAction(SIGPIPE, SIG_IGN, 0);
}

int terminationSignal() { return termination.load(); }

bool takeBreakFromSignal() { return signalBreak.exchange(false); }

bool breakFromSignalPending() { return signalBreak.load(); }

void noteBreakFromSignal() {
  signalBreak.store(true);
  detail::signalsNoted.fetch_add(1);
  wake();
}

int wakeFd() { return wakePipe[0]; }

void wakeFromSignal() { wake(); }

void drainWakes() {
  if (wakePipe[0] < 0) return;
  char buffer[64];
  while (::read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

void endBySignal(int signal) {
  restoreTerminalNow();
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

void clearTermination() { termination.store(0); }

}  // namespace zolf::host
