#pragma once
/// The operator keys, watched as keys come in from the terminal: Ctrl+C is
/// the break key, Ctrl+S the pause key and Ctrl+P the printer-echo key. Each
/// decoded key passes through here before it may go into the type-ahead; the
/// keys that act are swallowed and noted as events until they are taken.
/// While the run is paused every key ends the pause (Ctrl+S alone is
/// swallowed without an event). While a key reader waits (the line editor, the
/// closing prompt) Ctrl+C is an ordinary key, the character 03h.

#include "host/keyboard.h"

namespace zolf::host {

class OperatorKeys {
 public:
  static constexpr uint8_t kBreakChar = 0x03;    // Ctrl+C
  static constexpr uint8_t kPauseChar = 0x13;    // Ctrl+S
  static constexpr uint8_t kPrinterChar = 0x10;  // Ctrl+P

  /// Looks at one key; true when it goes on into the type-ahead.
  /// keyReaderWaiting keeps Ctrl+C as a key.
  bool admit(KeyCode key, bool keyReaderWaiting);

  void setMonitorPaused(bool paused) { monitorPaused_ = paused; }
  bool monitorPaused() const { return monitorPaused_; }

  /// Whether any event waits to be taken.
  bool pending() const;
  /// Takes and clears the events noted so far.
  OperatorEvents take();

  /// Also takes a break noted by noteBreakFromSignal().

 private:
  bool monitorPaused_ = false;
  OperatorEvents events_;
};

/// Notes a break from outside the key stream (the interrupt signal); the next
/// take of operator events sees it. Async-signal-safe: it sets an atomic flag.
void noteBreakFromSignal();

}  // namespace zolf::host
