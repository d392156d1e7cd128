#include "posix/terminal/operator_keys.h"

namespace zolf::host {
namespace {

bool isChar(KeyCode key, uint8_t c) { return key.character == c && key.scan == 0; }

}  // namespace

bool OperatorKeys::admit(KeyCode* typed, bool keyReaderWaiting) {
  const KeyCode key = *typed;
  if (monitorPaused_) {
    // The pause key and Ins are swallowed and leave the pause on; every
    // other key ends it, and none goes on.
    if (isChar(key, kPauseChar) || key == kInsKey) return false;
    if (isChar(key, kPrinterChar)) events_.printerKey = true;
    events_.pauseKey = true;
    return false;
  }
  if (isChar(key, kPauseChar)) {
    events_.pauseKey = true;
    return false;
  }
  if (isChar(key, kPrinterChar)) {
    events_.printerKey = true;
    *typed = kPrinterKey;
    return true;
  }
  if (isChar(key, kBreakChar) && !keyReaderWaiting) {
    events_.breakKey = true;
    return false;
  }
  return true;
}

bool OperatorKeys::pending() const {
  return events_.any();
}

OperatorEvents OperatorKeys::take() {
  OperatorEvents taken = events_;
  events_ = {};
  return taken;
}

}  // namespace zolf::host
