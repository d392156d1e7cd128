#pragma once
/// The signals of the run. The interrupt signal is the operator's break key
/// from outside: it only notes a break, which the next statement check takes;
/// a read or write it meets completes first. The termination signals (SIGTERM,
/// SIGHUP, SIGQUIT) ask for an orderly end: they note the request and end any
/// blocked call, so that the main flow closes its files with their output
/// written, gives the terminal back and then ends by the same signal. A second
/// termination signal while the first is being acted on ends the process at
/// once (the terminal is still put back). Every handler also wakes a waiting
/// keyboard through a pipe. SIGPIPE is ignored: a write to a reader that went
/// away fails like any other write.

#include <atomic>

namespace zolf::host {

namespace detail {
extern std::atomic<unsigned> signalsNoted;
}

/// Installs the handlers (leaving alone a signal that was ignored at start).
void installRunSignals();

/// The termination signal received, or 0.
int terminationSignal();

/// How many times a signal of the run (or a test hook) has noted a break or
/// a termination request so far. A handler notes its flag before it counts,
/// so a caller that sees the count unchanged since its last look at the
/// flags has nothing new to take: a check of one word.
inline unsigned signalsNoted() { return detail::signalsNoted.load(); }

/// Notes a break as the interrupt signal does. Async-signal-safe.
void noteBreakFromSignal();
/// Takes a break noted by the interrupt signal (true once per signal).
bool takeBreakFromSignal();
/// Whether a break noted by the interrupt signal waits to be taken.
bool breakFromSignalPending();
/// Drops a break noted by the interrupt signal without acting on it.
inline void dropBreakFromSignal() { (void)takeBreakFromSignal(); }

/// The read end of the wake pipe: readable after a handler ran. -1 before
/// installRunSignals(). drainWakes() empties it; call it before looking at
/// the flags, then wait on the pipe with whatever else is awaited.
int wakeFd();
void drainWakes();
/// Wakes a waiting keyboard through the pipe, for handlers of other signals.
/// Async-signal-safe.
void wakeFromSignal();

/// Ends the process by the termination signal: gives the terminal back, puts
/// the default action back and raises the signal.
[[noreturn]] void endBySignal(int signal);

/// Test hooks: note a request as the handlers do, and forget it again.
void noteTermination(int signal);
void clearTermination();

}  // namespace zolf::host
