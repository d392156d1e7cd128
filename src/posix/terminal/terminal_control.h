#pragma once
/// What the terminal screen tells the terminal's mode keeper and asks of it:
/// which modes it has changed (so that a restore from a signal handler knows
/// what to put back), whether the process was stopped and continued meanwhile
/// (so that what it knows of the terminal's state is stale), and the end of
/// raw mode when the display is handed back. Tests pass their own.

namespace zolf::host {

class TerminalControl {
 public:
  virtual ~TerminalControl() = default;
  /// A scroll region is set (true) or reset to the whole screen (false).
  virtual void noteScrollRegion(bool set) = 0;
  /// The cursor style was changed from the terminal's default.
  virtual void noteCursorStyleChanged() = 0;
  /// Whether the terminal's modes were put back and taken again since the
  /// last call (a stop and continue); clears the note.
  virtual bool takeResumed() = 0;
  /// Gives the terminal its saved settings back for good (the escape
  /// sequences have been sent by the caller).
  virtual void leaveRawMode() = 0;
};

}  // namespace zolf::host
