#pragma once
/// The notes that the run's signals leave for the main flow, in one place:
/// the handlers, the host's calls and the keyboard watch write them, the
/// interfaces of run_signals.h and signal_waits.h read them. Every one is a
/// lock-free atomic, so that a handler may set it.

#include <atomic>
#include <cstdint>

namespace zolf::host::detail {

struct RunNotes {
  std::atomic<int> termination{0};       ///< the termination signal, or 0
  std::atomic<bool> breakFromSignal{false};  ///< the interrupt signal (or the break byte of a read)
  std::atomic<bool> breakTaken{false};   ///< the run has taken its break
  std::atomic<bool> callCut{false};      ///< a call ended by the break or a termination
  std::atomic<bool> keysArrived{false};  ///< the watched keyboard has keys to look at
  /// After a break, the end of the time its output may still wait for a slow
  /// reader (steady clock, in ns), or 0 before its first write.
  std::atomic<int64_t> wayOutDeadlineNs{0};
  std::atomic<bool> breakUndelivered{false};  ///< the break's message did not reach standard output
  std::atomic<bool> terminalGone{false};      ///< the controlling terminal hung up
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free);

extern RunNotes runNotes;

}  // namespace zolf::host::detail
