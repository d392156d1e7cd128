#pragma once
/// The keyboard poll: takes the operator-key events that the keyboard has
/// noted (break, pause, printer echo) and acts on them; while paused it holds
/// the program, waiting in the kernel, until the pause ends or a break comes.
/// The pause itself is kept by the keyboard (Keyboard::monitorPaused), which
/// reads every key in its light.
/// The interrupt signal counts as the break key; a termination request ends
/// the wait (the statement check acts on it).

#include "ports/keyboard.h"
#include "shared/run_state.h"

namespace zolf {

class KeyboardMonitor {
 public:
  KeyboardMonitor(host::Keyboard& keyboard, RunState& run) : keyboard_(keyboard), run_(run) {}

  /// One keyboard poll; true when it took a break event, which the caller
  /// acts on at once (the break pending is this answer, kept nowhere else).
  /// While the line editor reads keys the keyboard keeps the break key as
  /// the editor's own (Keyboard::setEditorReading).
  [[nodiscard]] bool pollKeyboardEvents();

  /// Whether the next poll has nothing to look at but the signals: attached,
  /// no keyboard to read, no operator event pending, no pause. Kept up to
  /// date by each poll, so that asking is one flag test.
  bool idle() const { return idle_; }

 private:
  bool takeEvents();

  host::Keyboard& keyboard_;
  RunState& run_;
  bool installed_ = false;
  bool keyboardPresent_ = true;  ///< known from the first poll on
  bool idle_ = false;
  host::OperatorEvents pending_;
};

}  // namespace zolf
