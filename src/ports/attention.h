#pragma once
/// The run's attention: what the signals, the keyboard's break and the
/// terminal have asked of the run, kept as one state. The signal handlers
/// write it (and, besides it, only the byte that wakes the run loop); the
/// rest of the program reads it here and nowhere else.
///
/// The state, from the least pressing on:
///   Running        nothing asked;
///   BreakWanted    a break noted (the interrupt signal, or the break byte
///                  read from redirected input) and not yet taken;
///   BreakTaken     the run took its break and is ending: from then
///                  on nothing waits;
///   Terminating    a termination signal asks for the orderly end (the files
///                  closed with their output written, the terminal given
///                  back), after which the process ends by that signal.
/// The terminal hanging up is one of its facts: it asks for the orderly end
/// as the hang-up signal does, also when that signal is ignored.
///
/// Every fact is a lock-free atomic, so that a handler may set it; no call
/// here includes an OS header.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "ports/run_loop.h"

namespace zolf::host {

enum class AttentionState : uint8_t { kRunning, kBreakWanted, kBreakTaken, kTerminating };

/// One look at the attention.
struct Attention {
  int terminationSignal = 0;  ///< the termination signal received, or 0
  bool breakNoted = false;    ///< a break noted and not yet taken
  bool breakTaken = false;    ///< the run has taken its break
  bool terminalGone = false;  ///< the controlling terminal hung up

  /// The most pressing of the facts.
  AttentionState state() const {
    if (terminationSignal != 0) return AttentionState::kTerminating;
    if (breakTaken) return AttentionState::kBreakTaken;
    return breakNoted ? AttentionState::kBreakWanted : AttentionState::kRunning;
  }
  /// The run is ending (a termination request or a break taken):
  /// nothing waits any more, and output goes only as far as it is taken at
  /// once.
  bool runEnding() const { return terminationSignal != 0 || breakTaken; }
};

namespace detail {

/// The record of the facts, the signal handlers' own (defined in
/// attention.cc): read through the calls below (and by the run loop and the
/// keyboard watch beside them), which are inline so that the looks made
/// before every read and every statement are plain loads.
struct AttentionRecord {
  std::atomic<int> termination{0};
  std::atomic<bool> breakNoted{false};
  std::atomic<bool> breakTaken{false};
  std::atomic<bool> terminalGone{false};
  std::atomic<bool> keysArrived{false};
  std::atomic<bool> lastWordsLost{false};
  /// The end of the exit path's wait for a slow reader (steady clock, in
  /// ns), or 0 before its first look.
  std::atomic<int64_t> wayOutDeadlineNs{0};
  std::atomic<unsigned> changes{0};
  std::atomic<unsigned> displayChanges{0};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);

extern AttentionRecord attentionRecord;

}  // namespace detail

/// The attention now.
inline Attention attention() {
  const detail::AttentionRecord& state = detail::attentionRecord;
  Attention now;
  now.terminationSignal = state.termination.load();
  now.breakNoted = state.breakNoted.load();
  now.breakTaken = state.breakTaken.load();
  now.terminalGone = state.terminalGone.load();
  return now;
}
/// The termination signal received, or 0 (attention().terminationSignal).
inline int terminationSignal() { return detail::attentionRecord.termination.load(); }
/// How many times the attention has changed by a break noted or a
/// termination request. A change is made before it is counted, so a caller
/// that sees the count unchanged since its last look has nothing new to
/// take: a check of one word.
inline unsigned attentionChanges() { return detail::attentionRecord.changes.load(); }

/// Notes a break, as the interrupt signal does. Async-signal-safe.
void noteBreak();
/// Takes a noted break (true once per note); (void) drops it.
bool takeNotedBreak();
/// The break is taken by RunLoop::takeBreak (run_loop.h), beside the wait
/// that it keeps from starting: it sets breakTaken and takes the noted break.

/// Notes a termination request unless one is noted already; gives whether
/// this one was the first. Async-signal-safe.
bool noteTermination(int signal);
/// The controlling terminal went away under the program (it hung up): the
/// run ends as a hang-up ends it, by the orderly exit path and then by the
/// hang-up signal, also when that signal is ignored. Noted once; a
/// termination already asked for keeps its own exit path.
void noteTerminalGone();

/// Counts a change made to the display under the program (the window took
/// a new size, or the process was stopped and continued) and wakes the run
/// loop; displayChanges() gives the count, and whoever follows the display
/// keeps the count it last saw. Async-signal-safe.
void noteDisplayChange();
inline unsigned displayChanges() { return detail::attentionRecord.displayChanges.load(); }

/// Notes that keys came to the watched keyboard, and takes that note.
/// Async-signal-safe.
void noteKeysArrived();
bool takeKeysArrived();

/// The run's final output (the break's message) did not reach redirected
/// standard output within the time the exit path gives a slow reader: once
/// everything is put back, the process ends by the interrupt signal's
/// default action, so that its caller does not take the run for a delivered
/// copy.
void noteLastWordsLost();
/// The signal by which the process ends once the run is over, or 0: the
/// termination signal received, else the interrupt signal when the last
/// words were lost.
int endingSignal();

/// Until when output on the exit path may still wait for a slow reader:
/// after a break, a bound counted from the first such call; after a
/// termination request, not at all.
Deadline wayOutDeadline();

/// Waits for `pause` in the run loop: a termination request ends the wait at
/// once (also one noted before it began); the other signals do not. Defined
/// with the waits (signal_waits.cc).
void pauseUnlessTerminated(RunLoop& loop, std::chrono::milliseconds pause);

/// Back to Running with nothing noted: every test case starts there.
void resetAttention();

}  // namespace zolf::host
