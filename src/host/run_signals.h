#pragma once
/// The signals of the run as the run-time sees them: what they have noted
/// for the main flow, and the break taken from them. Nothing of the system
/// shows here; the handlers, the waits that the signals end and the keyboard
/// watch are host's own (signal_handlers.h, signal_waits.h, keyboard_watch.h).
///
/// A break is wanted when the interrupt signal noted one (the operator's
/// break key from outside, or the break byte read from redirected input) or
/// when the watched keyboard has read the break key. A termination signal
/// asks for an orderly end: the files closed with their output written, the
/// terminal given back, and then the end by the same signal. A call of the
/// host that a wanted break or a termination request ended is noted as cut,
/// so that the run tells such a failure from an error to report.

#include <atomic>
#include <chrono>

namespace zolf::host {

namespace detail {
extern std::atomic<unsigned> signalsNoted;
}

/// How many times a signal of the run has noted a break or a termination
/// request so far. A note is made before it is counted, so a caller that
/// sees the count unchanged since its last look at the notes has nothing new
/// to take: a check of one word.
inline unsigned signalsNoted() { return detail::signalsNoted.load(); }

/// The termination signal received, or 0: kept here and nowhere else.
int terminationSignal();

/// Takes a break noted by the interrupt signal (true once per signal).
bool takeBreakFromSignal();
/// Drops a break noted by the interrupt signal without acting on it.
inline void dropBreakFromSignal() { (void)takeBreakFromSignal(); }

/// A break is wanted: noted by the interrupt signal, or the break key has
/// been read from the watched keyboard (lookAtKeyboard: the keyboard is read
/// if keys have come since the last look).
bool breakWanted(bool lookAtKeyboard = true);

/// The run takes its break and is on its way out: from now on nothing waits.
/// Every note of the break still waiting to be taken goes with it (the
/// interrupt signal's, and the operator keys the watched keyboard has read).
void takeBreak();
/// Whether the run has taken its break.
bool breakTaken();

/// Waits for `pause` in the run loop: a termination request ends the wait at
/// once (also one noted before it began); the other signals do not.
void pauseUnlessTerminated(std::chrono::milliseconds pause);

/// Takes the note that a call was ended by a break or a termination request.
bool takeCallCut();

/// The break's message did not reach redirected standard output within the
/// time the way out gives a slow reader: once everything is put back, the
/// process ends by the interrupt signal's default action, so that its caller
/// does not take the run for a delivered copy.
void noteBreakUndelivered();

}  // namespace zolf::host
