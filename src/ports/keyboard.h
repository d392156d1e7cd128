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

/// Operator-key events noted since the last take. Two presses of one key
/// between takes count once. A key that ends a pause is noted as pauseKey.
struct OperatorEvents {
  bool breakKey = false;
  bool pauseKey = false;
  bool printerKey = false;
  bool any() const { return breakKey || pauseKey || printerKey; }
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
  /// Blocks in the kernel until new bytes come from the terminal (or an
  /// operator event is noted, or a signal): keys already in the type-ahead
  /// do not end it. The wait of a pause, which those keys cannot end.
  virtual void waitForNewInput() = 0;
  /// Drops every key of the type-ahead.
  virtual void discardTypeAhead() = 0;
  /// At the end of the run, the terminal still in the program's modes: when
  /// the terminal owes the answer to a query, reads on for a short while
  /// until it comes (keys read meanwhile go into the type-ahead), so that it
  /// is dropped here rather than reaching the shell.
  virtual void awaitOwedAnswer() {}
  /// At the end of the run, the terminal given back: hands the keys still in
  /// the type-ahead to whatever reads the terminal next, where the system
  /// allows it; they are gone from here either way.
  virtual void giveBackTypeAhead() { discardTypeAhead(); }
  /// Reads what the terminal has (never blocking) and takes the operator
  /// events noted since the last call. breakKeyIsAKey true keeps Ctrl+C in
  /// the type-ahead as the character 03h for the keys read now (the first
  /// look of the keyboard poll, the closing prompt), as setEditorReading(true)
  /// does for all keys until it is cleared.
  virtual OperatorEvents takeOperatorEvents(bool breakKeyIsAKey) = 0;

  /// The pause (`monitorPaused`), kept here and nowhere else: the keyboard
  /// needs it for every key it reads, the keyboard poll holds the program
  /// while it is set. While it is set every key ends the pause and is
  /// swallowed, Ctrl+S without an event. The keyboard poll inverts it each
  /// time it takes a pause event and clears it at a break.
  virtual bool monitorPaused() const = 0;
  virtual void setMonitorPaused(bool paused) = 0;
  /// Tells the keyboard that a key reader (the line editor, the closing
  /// prompt) waits for keys: from now on, until cleared, Ctrl+C goes into the
  /// type-ahead as the character 03h instead of making a break event.
  virtual void setEditorReading(bool reading) {}
};

class NullKeyboard final : public Keyboard {
 public:
  bool present() const override { return false; }
  bool keyWaiting() override { return false; }
  KeyCode readKey() override { return {}; }
  void waitForInput() override {}
  void waitForNewInput() override {}
  void discardTypeAhead() override {}
  OperatorEvents takeOperatorEvents(bool) override { return {}; }
  /// No keys, so no pause can begin.
  bool monitorPaused() const override { return false; }
  void setMonitorPaused(bool) override {}
};

}  // namespace zolf::host
