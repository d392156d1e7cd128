#include "runtime/keyboard_monitor.h"

namespace zolf {

void KeyboardMonitor::pollKeyboardEvents(bool editorReading) {
  installed_ = true;
  while (true) {
    if (!pending_.printerKey && !pending_.pauseKey && !pending_.breakKey) {
      const host::OperatorEvents taken = keyboard_.takeOperatorEvents(editorReading);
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
      monitorPaused_ = !monitorPaused_;
      keyboard_.setMonitorPaused(monitorPaused_);
      run_.paused = !run_.paused;
    } else if (pending_.breakKey) {
      pending_.breakKey = false;
      run_.breakPending = true;
      run_.paused = false;
      if (monitorPaused_) {
        monitorPaused_ = false;
        keyboard_.setMonitorPaused(false);
      }
      return;
    } else if (run_.paused) {
      keyboard_.waitForInput();
    } else {
      return;
    }
  }
}

}  // namespace zolf
