#pragma once
/// What the terminal screen asks of the terminal once the display changed
/// under it (display_change.h): whether it did, the window's size now, and
/// where the terminal's cursor stands. Tests pass their own.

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
};

}  // namespace zolf::host
