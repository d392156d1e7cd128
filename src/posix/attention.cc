// The run's attention, one state (attention.h).
#include "ports/attention.h"

#include <atomic>
#include <chrono>
#include <csignal>

#include "posix/signal_handlers.h"

namespace zolf::host {
namespace {

// After a break, what is still written (the break's message, what the files
// hold) goes to a reader that is slow but still reading for this long in
// all, counted from the first such write; then the rest is dropped. A
// termination request waits for nothing.
constexpr std::chrono::milliseconds kBreakOutputBound{800};

}  // namespace

namespace detail {
AttentionRecord attentionRecord;
}  // namespace detail

using detail::attentionRecord;

void noteBreak() {
  attentionRecord.breakNoted.store(true);
  attentionRecord.changes.fetch_add(1);
  wakeFromSignal();
}

bool takeNotedBreak() { return attentionRecord.breakNoted.exchange(false); }

bool noteTermination(int signal) {
  int none = 0;
  const bool first = attentionRecord.termination.compare_exchange_strong(none, signal);
  attentionRecord.changes.fetch_add(1);
  wakeFromSignal();
  return first;
}

void noteTerminalGone() {
  if (attentionRecord.terminalGone.exchange(true) || attentionRecord.termination.load() != 0) return;
  // Its handler notes the request; ignored, the signal leaves it to us.
  ::raise(SIGHUP);
  if (attentionRecord.termination.load() == 0) (void)noteTermination(SIGHUP);
}

void noteDisplayChange() {
  attentionRecord.displayChanges.fetch_add(1);
  wakeFromSignal();
}

void noteKeysArrived() { attentionRecord.keysArrived.store(true); }

bool takeKeysArrived() { return attentionRecord.keysArrived.exchange(false); }

void noteLastWordsLost() { attentionRecord.lastWordsLost.store(true); }

int endingSignal() {
  if (const int signal = attentionRecord.termination.load()) return signal;
  return attentionRecord.lastWordsLost.load() ? SIGINT : 0;
}

Deadline wayOutDeadline() {
  if (attentionRecord.termination.load() != 0) return Deadline::now();
  using std::chrono::nanoseconds;
  const int64_t now = std::chrono::duration_cast<nanoseconds>(LoopClock::now().time_since_epoch()).count();
  int64_t deadline = 0;
  attentionRecord.wayOutDeadlineNs.compare_exchange_strong(deadline, now + nanoseconds(kBreakOutputBound).count());
  deadline = attentionRecord.wayOutDeadlineNs.load();
  return Deadline::at(LoopClock::time_point(std::chrono::duration_cast<LoopClock::duration>(nanoseconds(deadline))));
}

void resetAttention() {
  attentionRecord.termination.store(0);
  attentionRecord.breakNoted.store(false);
  attentionRecord.breakTaken.store(false);
  attentionRecord.terminalGone.store(false);
  attentionRecord.keysArrived.store(false);
  attentionRecord.lastWordsLost.store(false);
  attentionRecord.wayOutDeadlineNs.store(0);
}

}  // namespace zolf::host
