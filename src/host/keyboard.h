#pragma once
/// The PC keyboard as the program sees it: keys as a character code and a scan
/// code, a type-ahead that can be looked at without waiting and discarded, a
/// wait that blocks until a key arrives, and the operator keys (break, pause,
/// printer echo) noted as events. The real implementation reads a terminal;
/// NullKeyboard stands for no keyboard (no terminal to read).

#include <cstdint>

namespace zolf::host {

/// A key as the BIOS keyboard service gives it.
struct KeyCode {
  uint8_t character = 0;
  uint8_t scan = 0;
  bool operator==(const KeyCode&) const = default;
};

/// Operator-key events noted since the last take.
struct OperatorEvents {
  bool breakKey = false;
  bool pauseKey = false;
  bool printerKey = false;
  bool anyOtherKey = false;  ///< some other key was pressed (ends a pause)
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  /// Whether keys can come from a terminal at all.
  virtual bool present() const = 0;
  /// Whether a key waits in the type-ahead; never blocks.
  virtual bool keyWaiting() = 0;
  /// Takes the next key of the type-ahead; call only when keyWaiting().
  virtual KeyCode readKey() = 0;
  /// Blocks in the kernel until a key or an operator event may have arrived
  /// (or a signal); returns at once if one is already waiting.
  virtual void waitForInput() = 0;
  /// Drops every key of the type-ahead.
  virtual void discardTypeAhead() = 0;
  /// Takes the operator events noted since the last call. editorReading says
  /// whether the line editor is waiting for a key (then the break key is left
  /// in the type-ahead as the character 03h).
  virtual OperatorEvents takeOperatorEvents(bool editorReading) = 0;
  /// Tells the keyboard whether the program is paused: while it is, every
  /// other key ends the pause and is swallowed.
  virtual void setMonitorPaused(bool paused) = 0;
};

class NullKeyboard final : public Keyboard {
 public:
  bool present() const override { return false; }
  bool keyWaiting() override { return false; }
  KeyCode readKey() override { return {}; }
  void waitForInput() override {}
  void discardTypeAhead() override {}
  OperatorEvents takeOperatorEvents(bool) override { return {}; }
  void setMonitorPaused(bool) override {}
};

}  // namespace zolf::host
