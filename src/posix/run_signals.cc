// The handlers of the run's signals, which note what came in the run's
// attention (signal_handlers.h, attention.h).
#include "posix/signal_handlers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "ports/attention.h"
#include "posix/device_restores.h"
#include "posix/signal_action.h"

namespace zolf::host {
namespace {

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
  noteBreak();
  errno = savedErrno;
}

void onKeys(int) {
  const int savedErrno = errno;
  noteKeysArrived();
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
  if (!noteTermination(signal)) {
    // Asked again while the first request is acted on: end now.
    restoreDevicesNow();
    setSignalAction(signal, SIG_DFL, 0);
    ::raise(signal);  // delivered when this handler returns
  }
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
