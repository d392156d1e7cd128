#pragma once
/// The operator keys, watched as keys come in from the terminal: Ctrl+C is
/// the break key (Ctrl+Break), Ctrl+S the pause key (Ctrl+Num Lock) and Ctrl+P
/// the printer-echo key (Ctrl+PrtSc). Each decoded key passes through here
/// before it may go into the type-ahead; the keys that act are noted as
/// events until they are taken. The break and pause keys are swallowed; the
/// printer key also goes on, as the key the keyboard makes of Ctrl+PrtSc
/// (00h with scan code 72h), which the line editor knows as no key of its
/// own. While the run is paused every key ends the pause and is swallowed,
/// except the pause key itself and Ins, which are swallowed without ending
/// it; the printer key then also switches the echo. While a key reader waits
/// (the line editor, the closing prompt) Ctrl+C is an ordinary key, the
/// character 03h.

#include "ports/ascii.h"
#include "ports/keyboard.h"
#include "ports/scan_codes.h"

namespace zolf::host {

class OperatorKeys {
 public:
  static constexpr uint8_t kBreakChar = ascii::ctrl('C');
  static constexpr uint8_t kPauseChar = ascii::ctrl('S');
  static constexpr uint8_t kPrinterChar = ascii::ctrl('P');
  static constexpr KeyCode kInsKey{0x00, scan::kIns};
  static constexpr KeyCode kPrinterKey{0x00, scan::kCtrlPrtSc};

  /// Looks at one key; true when it goes on into the type-ahead, as *key,
  /// which the printer key becomes kPrinterKey. keyReaderWaiting keeps
  /// Ctrl+C as a key.
  bool admit(KeyCode* key, bool keyReaderWaiting);

  void setMonitorPaused(bool paused) { monitorPaused_ = paused; }
  bool monitorPaused() const { return monitorPaused_; }

  /// Whether any event waits to be taken.
  bool pending() const;
  /// The events noted and not yet taken.
  const OperatorEvents& noted() const { return events_; }
  /// Takes and clears the events noted so far.
  OperatorEvents take();

 private:
  bool monitorPaused_ = false;
  OperatorEvents events_;
};

}  // namespace zolf::host
