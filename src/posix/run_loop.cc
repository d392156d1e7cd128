// The one wait of the run (run_loop.h).
#include "ports/run_loop.h"

#include <poll.h>

#include <array>
#include <cerrno>
#include <vector>

#include "ports/attention.h"
#include "posix/signal_handlers.h"

namespace zolf::host {

static_assert(Watch::kReadable == POLLIN && Watch::kWritable == POLLOUT && Watch::kFailed == POLLERR &&
              Watch::kHungUp == POLLHUP);

namespace {

// The descriptors a wait watches without allocating, the wake pipe and the
// terminal watched for its hang-up counted: a wait that watches more takes
// room for them from the heap.
constexpr size_t kWatchedInPlace = 8;
// Beside the caller's: the wake pipe, and the terminal the keyboard reads.
constexpr size_t kWatchedBeside = 2;

}  // namespace

Woken RunLoop::attentionLeftAlone(Ends ends) {
  const Attention now = attention();
  switch (ends) {
    case Ends::kNothingElse:
      return Woken::kReady;
    case Ends::kTermination:
      return now.terminationSignal != 0 ? Woken::kTermination : Woken::kReady;
    case Ends::kNotedBreak:
    case Ends::kBreak:
    case Ends::kBreakOrKeys:
      if (now.terminationSignal != 0) return Woken::kTermination;
      return now.breakNoted || (ends != Ends::kNotedBreak && now.breakTaken) ? Woken::kBreak : Woken::kReady;
  }
  return Woken::kReady;
}

RunLoop::~RunLoop() { watchKeyboard(-1, nullptr); }

void RunLoop::sendHeldOutput() {
  if (heldOutput_ == nullptr || sendingHeld_) return;
  sendingHeld_ = true;
  heldOutput_->sendHeld();
  sendingHeld_ = false;
}

bool RunLoop::attentionWanted(bool lookAtKeyboard) {
  return terminationSignal() != 0 || detail::attentionRecord.breakTaken.load() || breakWanted(lookAtKeyboard);
}

int Deadline::msLeft() const {
  if (isNever()) return -1;
  const auto left = at_ - LoopClock::now();
  if (left <= LoopClock::duration::zero()) return 0;
  // Rounded up: a wait that ends before its deadline would look again at once.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

Woken RunLoop::attentionEnds(Ends ends) {
  switch (ends) {
    case Ends::kNothingElse:
      return Woken::kReady;
    case Ends::kTermination:
      return terminationSignal() != 0 ? Woken::kTermination : Woken::kReady;
    case Ends::kNotedBreak: {
      const Attention now = attention();
      if (now.terminationSignal != 0) return Woken::kTermination;
      return now.breakNoted ? Woken::kBreak : Woken::kReady;
    }
    case Ends::kBreak:
    case Ends::kBreakOrKeys:
      if (!attentionWanted(ends == Ends::kBreakOrKeys)) return Woken::kReady;
      return terminationSignal() != 0 ? Woken::kTermination : Woken::kBreak;
  }
  return Woken::kReady;
}

// The break's policies straight to their look: a read makes it before every
// refill of a buffer.
bool RunLoop::endsNow(Ends ends) {
  if (ends == Ends::kBreak || ends == Ends::kBreakOrKeys) return attentionWanted(ends == Ends::kBreakOrKeys);
  return attentionEnds(ends) != Woken::kReady;
}

Woken RunLoop::waitFor(std::span<Watch> watches, Deadline deadline, Ends ends, FunctionRef<bool()> done) {
  return waitIn(this, watches, deadline, ends, done);
}

Woken RunLoop::waitLeftAlone(std::span<Watch> watches, Deadline deadline, Ends ends) {
  return waitIn(nullptr, watches, deadline, ends, {});
}

Woken RunLoop::waitIn(RunLoop* loop, std::span<Watch> watches, Deadline deadline, Ends ends,
                      FunctionRef<bool()> done) {
  // Beside the descriptors: the wake pipe, and the terminal the keyboard
  // reads, whose hang-up (shown whatever the events asked) ends the run.
  const size_t count = watches.size();
  std::array<pollfd, kWatchedInPlace> inPlace{};
  std::vector<pollfd> onHeap;
  pollfd* polled = inPlace.data();
  if (count + kWatchedBeside > inPlace.size()) {
    onHeap.resize(count + kWatchedBeside);
    polled = onHeap.data();
  }
  for (Watch& watch : watches) watch.shown = 0;
  const bool watched = loop != nullptr;
  bool sent = !watched;  // a handler's wait leaves the display alone
  for (;;) {
    // Drained before the looks: a signal after them still leaves a byte in
    // the pipe, which ends the poll below at once.
    if (watched) drainWakes();
    if (done && done()) return Woken::kDone;
    if (const Woken byPolicy = watched ? loop->attentionEnds(ends) : attentionLeftAlone(ends); byPolicy != Woken::kReady)
      return byPolicy;
    if (!sent && deadline.msLeft() != 0) {
      sent = true;
      loop->sendHeldOutput();
      // The send may itself have waited: what it waited for is looked at again.
      continue;
    }
    for (size_t i = 0; i < count; ++i) polled[i] = {watches[i].fd, watches[i].events, 0};
    polled[count] = {watched ? wakeFd() : -1, POLLIN, 0};
    polled[count + 1] = {watched ? loop->terminalToWatchForHangUp() : -1, 0, 0};
    const int ready = ::poll(polled, count + kWatchedBeside, deadline.msLeft());
    if (ready < 0) {
      if (errno == EINTR) continue;
      // A poll that cannot be made: the callers' calls tell what is wrong.
      for (Watch& watch : watches) watch.shown = watch.events;
      return Woken::kReady;
    }
    // Noted before anything else is looked at: the policy sees the
    // termination request it makes (and the terminal is not watched again).
    if (polled[count + 1].revents & (POLLHUP | POLLERR)) noteTerminalGone();
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
      watches[i].shown = polled[i].revents;
      any = any || polled[i].revents != 0;
    }
    if (any) return Woken::kReady;
    if (ready == 0 && deadline.passed()) return Woken::kDeadline;
    // Only the wake pipe or the hang-up: the looks are made again.
  }
}

}  // namespace zolf::host
