/*
 * Sorts decoded keys into those that pass on and operator events, which gather until take() hands
 * them over and clears them. A break from a signal comes through an atomic flag instead, which
 * pending() and take() merge with the key events.
 */
#include "host/operator_keys.h"

#include <atomic>

namespace zolf::host {
namespace {

std::atomic<bool> signalBreak{false};
static_assert(std::atomic<bool>::is_always_lock_free);

bool isChar(KeyCode key, uint8_t c) { return key.character == c && key.scan == 0; }

}  // namespace

bool OperatorKeys::admit(KeyCode key, bool keyReaderWaiting) {
  // pauseKey marks both the start and the end of a pause; the state itself changes only through
  // setMonitorPaused().
  if (monitorPaused_) {
    // Every key but the pause key itself ends the pause; none goes on.
    if (!isChar(key, kPauseChar)) events_.pauseKey = true;
    return false;
  }
  if (isChar(key, kPauseChar)) {
    events_.pauseKey = true;
    return false;
  }
  if (isChar(key, kPrinterChar)) {
    events_.printerKey = true;
    return false;
  }
  if (isChar(key, kBreakChar) && !keyReaderWaiting) {
    events_.breakKey = true;
    return false;
  }
  return true;
}

bool OperatorKeys::pending() const {
  return events_.breakKey || events_.pauseKey || events_.printerKey || events_.anyOtherKey ||
         signalBreak.load(std::memory_order_relaxed);
}

OperatorEvents OperatorKeys::take() {
  OperatorEvents taken = events_;
  // One exchange reads and clears the flag, so a signal landing here is not lost.
  if (signalBreak.exchange(false, std::memory_order_relaxed)) taken.breakKey = true;
  events_ = {};
  return taken;
}

void noteBreakFromSignal() { signalBreak.store(true, std::memory_order_relaxed); }

}  // namespace zolf::host
