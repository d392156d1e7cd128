#pragma once
/// The handlers of the run's signals, which note what came in the run's
/// attention (attention.h) and wake the run loop. The interrupt signal is
/// the operator's break key from outside: it notes a break and ends a wait
/// of the file services, so that the break is taken at once (a call that delivers bytes without waiting is not cut
/// short). The termination signals (SIGTERM, SIGHUP, SIGQUIT, and every other
/// signal whose default would end the process without a word: SIGUSR1,
/// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR) ask for an orderly
/// end: they note the request and end any blocked call. A second termination
/// signal while the first is being acted on ends the process at once (the
/// terminal and the serial lines are still put back). Every handler also
/// wakes the run loop through a pipe, and so does a child's end (SIGCHLD),
/// for a wait for a child that has no process descriptor. SIGPIPE is
/// ignored: a write to a reader that went away fails like any other write.
/// Keys arriving at the watched keyboard raise kKeysSignal, which only notes
/// that there is something to look at.

#include <csignal>

namespace zolf::host {

/// The signal of the keyboard watch.
/// SIGURG, whose default action is to ignore it: for the moment between
/// switching the signal on and naming this process as its receiver the
/// terminal sends it to its whole foreground process group.
constexpr int kKeysSignal = SIGURG;

/// Installs the handlers (leaving alone a signal that was ignored at start).
void installRunSignals();

/// Wakes the run loop through the pipe, for handlers of other signals.
/// Async-signal-safe.
void wakeFromSignal();
/// The read end of the wake pipe: readable after a handler ran. -1 before
/// installRunSignals(). drainWakes() empties it; call it before looking at
/// the attention, then wait on the pipe with whatever else is awaited.
int wakeFd();
void drainWakes();

/// Ends the process by the termination signal: puts back what the run
/// changed on its devices (device_restores.h: the terminal given back, the
/// serial lines put back), puts the default action back and raises the
/// signal. A second termination signal does the same at once.
[[noreturn]] void endBySignal(int signal);

}  // namespace zolf::host
