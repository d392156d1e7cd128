#include "runtime/keyboard_monitor.h"

#include "ports/attention.h"
#include "ports/run_loop.h"

namespace zolf {

bool KeyboardMonitor::pollKeyboardEvents() {
  const bool breakEvent = takeEvents();
  idle_ = !keyboardPresent_ && !keyboard_.monitorPaused() && !breakEvent && !pending_.any();
  return breakEvent;
}

bool KeyboardMonitor::takeEvents() {
  if (!installed_) {
    // The monitor watches from its first poll on: an interrupt signal that
    // came during the start-up is not seen, and a break key typed before it
    // stays a key in the type-ahead, which the line editor takes as its
    // break key when the first prompt reads keys.
    installed_ = true;
    keyboardPresent_ = keyboard_.present();
    (void)host::takeNotedBreak();
    const host::OperatorEvents early = keyboard_.takeOperatorEvents(true);
    pending_.printerKey = early.printerKey;
    pending_.pauseKey = early.pauseKey;
  }
  while (true) {
    if (!pending_.any()) {
      host::OperatorEvents taken = keyboard_.takeOperatorEvents(false);
      // The interrupt signal is the break key from outside: during a pause it
      // ends the pause, as the break key does.
      if (host::takeNotedBreak()) (keyboard_.monitorPaused() ? taken.pauseKey : taken.breakKey) = true;
      pending_.printerKey |= taken.printerKey;
      pending_.pauseKey |= taken.pauseKey;
      pending_.breakKey |= taken.breakKey;
    }
    // The events in their order: printer echo, pause, break.
    if (pending_.printerKey) {
      pending_.printerKey = false;
      run_.printerEcho = !run_.printerEcho;
    } else if (pending_.pauseKey) {
      pending_.pauseKey = false;
      keyboard_.setMonitorPaused(!keyboard_.monitorPaused());
    } else if (pending_.breakKey) {
      pending_.breakKey = false;
      keyboard_.setMonitorPaused(false);
      return true;
    } else if (keyboard_.monitorPaused() && host::terminationSignal() == 0) {
      // Keys typed before the pause wait in the type-ahead for the program;
      // only a new key can end the pause.
      keyboard_.waitForNewInput();
    } else {
      return false;
    }
  }
}

}  // namespace zolf
