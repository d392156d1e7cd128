// The one wait of the run (run_loop.h).
#include "host/run_loop.h"

#include <poll.h>

#include <array>
#include <cerrno>

#include "host/keyboard_watch.h"
#include "host/signal_handlers.h"

namespace zolf::host {

static_assert(Watch::kReadable == POLLIN && Watch::kWritable == POLLOUT && Watch::kFailed == POLLERR &&
              Watch::kHungUp == POLLHUP);

namespace {

// The most descriptors one wait watches, the wake pipe and the terminal
// watched for its hang-up not counted.
constexpr size_t kMostWatched = 7;

HeldOutput* heldOutput = nullptr;
bool sendingHeld = false;  // the waits of the send itself send nothing

// What the display holds goes out before a wait of the main flow blocks.
void sendHeldOutput() {
  if (heldOutput == nullptr || sendingHeld) return;
  sendingHeld = true;
  heldOutput->sendHeld();
  sendingHeld = false;
}

}  // namespace

void sendBeforeEveryWait(HeldOutput* output) { heldOutput = output; }

int Deadline::msLeft() const {
  if (isNever()) return -1;
  const auto left = at_ - LoopClock::now();
  if (left <= LoopClock::duration::zero()) return 0;
  // Rounded up: a wait that ends before its deadline would look again at once.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

namespace detail {

Woken waitFor(std::span<Watch> watches, Deadline deadline, StopTest stop, void* context, Wakes wakes) {
  // Beside the descriptors: the wake pipe, and the terminal the keyboard
  // reads, whose hang-up (shown whatever the events asked) ends the run.
  std::array<pollfd, kMostWatched + 2> polled{};
  const size_t count = watches.size() < kMostWatched ? watches.size() : kMostWatched;
  for (Watch& watch : watches) watch.shown = 0;
  bool sent = wakes == Wakes::kLeftAlone;  // a handler's wait leaves the display alone
  for (;;) {
    // Drained before the test: a signal after it still leaves a byte in the
    // pipe, which ends the poll below at once.
    if (wakes == Wakes::kWatched) drainWakes();
    if (stop(context)) return Woken::kStopped;
    if (!sent && deadline.msLeft() != 0) {
      sent = true;
      sendHeldOutput();
      // The send may itself have waited: what it waited for is looked at again.
      continue;
    }
    for (size_t i = 0; i < count; ++i) polled[i] = {watches[i].fd, watches[i].events, 0};
    const bool watched = wakes == Wakes::kWatched;
    polled[count] = {watched ? wakeFd() : -1, POLLIN, 0};
    polled[count + 1] = {watched ? terminalToWatchForHangUp() : -1, 0, 0};
    const int ready = ::poll(polled.data(), count + 2, deadline.msLeft());
    if (ready < 0) {
      if (errno == EINTR) continue;
      // A poll that cannot be made: the callers' calls tell what is wrong.
      for (size_t i = 0; i < count; ++i) watches[i].shown = watches[i].events;
      return Woken::kReady;
    }
    // Noted before anything else is looked at: the stop test sees the
    // termination request it makes (and the terminal is not watched again).
    if (polled[count + 1].revents & (POLLHUP | POLLERR)) noteTerminalGone();
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
      watches[i].shown = polled[i].revents;
      any = any || polled[i].revents != 0;
    }
    if (any) return Woken::kReady;
    if (ready == 0 && deadline.passed()) return Woken::kDeadline;
    // Only the wake pipe or the hang-up: the test is made again.
  }
}

}  // namespace detail
}  // namespace zolf::host
