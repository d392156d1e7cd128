#pragma once
/// What the terminal screen asks of the terminal once the display changed
/// under it (display_change.h): whether it did, the window's size now, and
/// where the terminal's cursor stands; and, after output that another writer
/// showed on the terminal, where that output left the cursor. Tests pass
/// their own.

namespace zolf::host {

class DisplayProbe {
 public:
  virtual ~DisplayProbe() = default;
  /// Whether the display changed since the last call.
  virtual bool takeChange() = 0;
  /// The window's size now.
  virtual void size(int* columns, int* rows) = 0;
  /// Asks the terminal where its cursor stands (1-based); false when it
  /// gives no answer.
  virtual bool cursorPosition(int* row, int* column) = 0;
  /// After output that another writer (standard output's reader) shows on
  /// the terminal: waits, briefly and with a bound, until that writer has
  /// delivered it and the terminal's cursor stands at (*row, *column), where
  /// the screen reckons it; true, with the terminal's answer in *row and
  /// *column, when the terminal says otherwise at the end of that wait.
  virtual bool followOtherOutput(int* row, int* column) { return false; }
};

}  // namespace zolf::host
