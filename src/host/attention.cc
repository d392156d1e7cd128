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

}  // namespace

namespace detail {
AttentionState attentionState;
}  // namespace detail

using detail::attentionState;

void noteBreak() {
  attentionState.breakNoted.store(true);
  attentionState.changes.fetch_add(1);
  wakeFromSignal();
}

bool takeNotedBreak() { return attentionState.breakNoted.exchange(false); }

void takeBreak() {
  attentionState.breakTaken.store(true);
  (void)takeNotedBreak();
  dropWatchedOperatorKeys();
}

bool noteTermination(int signal) {
  int none = 0;
  const bool first = attentionState.termination.compare_exchange_strong(none, signal);
  attentionState.changes.fetch_add(1);
  wakeFromSignal();
  return first;
}

void noteTerminalGone() {
  if (attentionState.terminalGone.exchange(true) || attentionState.termination.load() != 0) return;
  // Its handler notes the request; ignored, the signal leaves it to us.
  ::raise(SIGHUP);
  if (attentionState.termination.load() == 0) (void)noteTermination(SIGHUP);
}

void noteDisplayChange() {
  attentionState.displayChanges.fetch_add(1);
  wakeFromSignal();
}

void noteKeysArrived() { attentionState.keysArrived.store(true); }

bool takeKeysArrived() { return attentionState.keysArrived.exchange(false); }

void noteLastWordsLost() { attentionState.lastWordsLost.store(true); }

int endingSignal() {
  if (const int signal = attentionState.termination.load()) return signal;
  return attentionState.lastWordsLost.load() ? SIGINT : 0;
}

Deadline wayOutDeadline() {
  if (attentionState.termination.load() != 0) return Deadline::now();
  using std::chrono::nanoseconds;
  const int64_t now = std::chrono::duration_cast<nanoseconds>(LoopClock::now().time_since_epoch()).count();
  int64_t deadline = 0;
  attentionState.wayOutDeadlineNs.compare_exchange_strong(deadline, now + nanoseconds(kBreakOutputBound).count());
  deadline = attentionState.wayOutDeadlineNs.load();
  return Deadline::at(LoopClock::time_point(std::chrono::duration_cast<LoopClock::duration>(nanoseconds(deadline))));
}

void resetAttention() {
  attentionState.termination.store(0);
  attentionState.breakNoted.store(false);
  attentionState.breakTaken.store(false);
  attentionState.terminalGone.store(false);
  attentionState.keysArrived.store(false);
  attentionState.lastWordsLost.store(false);
  attentionState.wayOutDeadlineNs.store(0);
}

}  // namespace zolf::host
