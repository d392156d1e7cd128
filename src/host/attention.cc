// The run's attention, one state (attention.h).
#include "host/attention.h"

#include <atomic>
#include <chrono>
#include <csignal>

#include "host/keyboard_watch.h"
#include "host/signal_handlers.h"

namespace zolf::host {
namespace {

// After a break, what is still written (the break's message, what the files
// hold) goes to a reader that is slow but still reading for this long in
// all, counted from the first such write; then the rest is dropped. A
// termination request waits for nothing.
constexpr std::chrono::milliseconds kBreakOutputBound{800};

// The state itself: the signal handlers' own, so every field is a lock-free
// atomic.
struct State {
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

State state;

}  // namespace

Attention attention() {
  Attention now;
  now.terminationSignal = state.termination.load();
  now.breakNoted = state.breakNoted.load();
  now.breakTaken = state.breakTaken.load();
  now.terminalGone = state.terminalGone.load();
  return now;
}

int terminationSignal() { return state.termination.load(); }

unsigned attentionChanges() { return state.changes.load(); }

void noteBreak() {
  state.breakNoted.store(true);
  state.changes.fetch_add(1);
  wakeFromSignal();
}

bool takeNotedBreak() { return state.breakNoted.exchange(false); }

void takeBreak() {
  state.breakTaken.store(true);
  (void)takeNotedBreak();
  dropWatchedOperatorKeys();
}

bool noteTermination(int signal) {
  int none = 0;
  const bool first = state.termination.compare_exchange_strong(none, signal);
  state.changes.fetch_add(1);
  wakeFromSignal();
  return first;
}

void noteTerminalGone() {
  if (state.terminalGone.exchange(true) || state.termination.load() != 0) return;
  // Its handler notes the request; ignored, the signal leaves it to us.
  ::raise(SIGHUP);
  if (state.termination.load() == 0) (void)noteTermination(SIGHUP);
}

void noteDisplayChange() {
  state.displayChanges.fetch_add(1);
  wakeFromSignal();
}

unsigned displayChanges() { return state.displayChanges.load(); }

void noteKeysArrived() { state.keysArrived.store(true); }

bool takeKeysArrived() { return state.keysArrived.exchange(false); }

void noteLastWordsLost() { state.lastWordsLost.store(true); }

int endingSignal() {
  if (const int signal = state.termination.load()) return signal;
  return state.lastWordsLost.load() ? SIGINT : 0;
}

Deadline wayOutDeadline() {
  if (state.termination.load() != 0) return Deadline::now();
  using std::chrono::nanoseconds;
  const int64_t now = std::chrono::duration_cast<nanoseconds>(LoopClock::now().time_since_epoch()).count();
  int64_t deadline = 0;
  state.wayOutDeadlineNs.compare_exchange_strong(deadline, now + nanoseconds(kBreakOutputBound).count());
  deadline = state.wayOutDeadlineNs.load();
  return Deadline::at(LoopClock::time_point(std::chrono::duration_cast<LoopClock::duration>(nanoseconds(deadline))));
}

void resetAttention() {
  state.termination.store(0);
  state.breakNoted.store(false);
  state.breakTaken.store(false);
  state.terminalGone.store(false);
  state.keysArrived.store(false);
  state.lastWordsLost.store(false);
  state.wayOutDeadlineNs.store(0);
}

}  // namespace zolf::host
