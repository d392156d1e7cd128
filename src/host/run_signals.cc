// The handlers of the run's signals and the notes they leave
// (signal_handlers.h, run_signals.h).
#include "host/signal_handlers.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "host/device_restores.h"
#include "host/run_notes.h"
#include "host/signal_action.h"

namespace zolf::host {

namespace detail {
std::atomic<unsigned> signalsNoted{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);
RunNotes runNotes;
}  // namespace detail

namespace {

using detail::runNotes;

// The return code of a process that ended by a signal, less the signal, as
// the shells give it.
constexpr int kEndedBySignal = 128;

int wakePipe[2] = {-1, -1};

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP,   SIGQUIT, SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR};

void wake() {
  if (wakePipe[1] < 0) return;
  const char byte = 1;
  (void)!::write(wakePipe[1], &byte, 1);  // a full pipe is already awake
}

void onInterrupt(int) {
  const int savedErrno = errno;
  noteBreakFromSignal();
  errno = savedErrno;
}

void onKeys(int) {
  const int savedErrno = errno;
  runNotes.keysArrived.store(true);
  wake();
  errno = savedErrno;
}

// A child's end wakes a wait for it that has no process descriptor.
void onChild(int) {
  const int savedErrno = errno;
  wake();
  errno = savedErrno;
}

void onTermination(int signal) {
  const int savedErrno = errno;
  int none = 0;
  if (!runNotes.termination.compare_exchange_strong(none, signal)) {
    // Asked again while the first request is acted on: end now.
    restoreDevicesNow();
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
  // The break lets a call that delivers bytes complete; the waits, all in
  // the run loop, end on it by themselves through the wake pipe.
  if (!ignoredAtStart(SIGINT)) setSignalAction(SIGINT, onInterrupt, SA_RESTART);
  // No SA_RESTART: a blocked read or write returns, and the host services see
  // the request instead of trying again.
  for (int signal : kTerminationSignals)
    if (!ignoredAtStart(signal)) setSignalAction(signal, onTermination, 0);
  setSignalAction(SIGPIPE, SIG_IGN, 0);
  setSignalAction(kKeysSignal, onKeys, SA_RESTART);
  if (!ignoredAtStart(SIGCHLD)) setSignalAction(SIGCHLD, onChild, SA_RESTART | SA_NOCLDSTOP);
}

int terminationSignal() { return runNotes.termination.load(); }

bool takeBreakFromSignal() { return runNotes.breakFromSignal.exchange(false); }

bool breakFromSignalPending() { return runNotes.breakFromSignal.load(); }

bool breakTaken() { return runNotes.breakTaken.load(); }

bool takeCallCut() { return runNotes.callCut.exchange(false); }

void noteBreakUndelivered() { runNotes.breakUndelivered.store(true); }

int endingSignal() {
  if (const int signal = runNotes.termination.load()) return signal;
  return runNotes.breakUndelivered.load() ? SIGINT : 0;
}

void noteBreakFromSignal() {
  runNotes.breakFromSignal.store(true);
  detail::signalsNoted.fetch_add(1);
  wake();
}

void noteTermination(int signal) {
  runNotes.termination.store(signal);
  detail::signalsNoted.fetch_add(1);
  wake();
}

void noteTerminalGone() {
  if (runNotes.terminalGone.exchange(true) || runNotes.termination.load() != 0) return;
  // Its handler notes the request; ignored, the signal leaves it to us.
  ::raise(SIGHUP);
  if (runNotes.termination.load() == 0) noteTermination(SIGHUP);
}

bool terminalGone() { return runNotes.terminalGone.load(); }

void noteCallCut() { runNotes.callCut.store(true); }

int wakeFd() { return wakePipe[0]; }

void wakeFromSignal() { wake(); }

void drainWakes() {
  if (wakePipe[0] < 0) return;
  char buffer[64];
  while (::read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

void endBySignal(int signal) {
  restoreDevicesNow();
  setSignalAction(signal, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(kEndedBySignal + signal);  // only if the signal did not end the process
}

}  // namespace zolf::host
