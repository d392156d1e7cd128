#pragma once
/// The console line editor: reads one line of at most 255 bytes from the
/// keyboard, with the editing keys, or byte by byte from redirected standard
/// input, and shows it on the screen while it is typed. When the display
/// changes under it (a new window size, a stop and continue), or the edit
/// position comes to lie above the top of the window, the line is drawn
/// again from a fresh row, so that the cursor always stands on the byte at
/// the edit position.

#include <cstdint>
#include <functional>
#include <string>

#include "console/console.h"
#include "host/dos/dos.h"
#include "host/terminal/keyboard.h"

namespace zolf::console {

/// The state of one edit.
struct EditState {
  static constexpr int kMaxLength = 255;
  static constexpr int kGroupSize = 16;
  uint8_t text[kMaxLength + 1] = {};
  int length = 0;
  int position = 0;
  bool insert = false;
  uint8_t pending[kGroupSize] = {};
  int pendingCount = 0;
  bool finished = false;
};

/// What the editor needs of the run-time while it waits for keys.
struct EditorHooks {
  std::function<void()> statementCheck;  ///< may end the run (a break)
  std::function<void()> breakProgram;    ///< never returns
  /// Called when an edit from the keyboard starts (true) and when it ends,
  /// also by a break or an error (false): meanwhile every key the keyboard
  /// decodes is the editor's, Ctrl+C included.
  std::function<void(bool)> editorReading;
};

/// What a key or an input byte stands for in the editor: a character for
/// the text, or an editing code. A control byte with no other meaning is the
/// editing code of its own value (Ctrl+B is kWordLeft); the function keys
/// are kF1 to kF12 in a row.
enum class EditCode : int16_t {
  kCharacter = -1,  ///< not a code: a character taken into the text
  kWordLeft = 0x02,
  kBreak = 0x03,
  kDeleteToEnd = 0x05,
  kWordRight = 0x06,
  kCtrlG = 0x07,
  kBackspace = 0x08,
  kTab = 0x09,
  kCtrlEnter = 0x0A,
  kHome = 0x0B,
  kCtrlHome = 0x0C,
  kEnter = 0x0D,
  kEnd = 0x0E,
  kZeroByte = 0x10,  ///< a zero byte from redirected input
  kToggleInsert = 0x12,
  kToggleKeyLine = 0x14,
  kClearLine = 0x15,
  kCtrlPgDn = 0x1A,
  kRight = 0x1C,
  kLeft = 0x1D,
  kUp = 0x1E,
  kDown = 0x1F,
  kF1 = 0x20,
  kF12 = 0x2B,
  kDelete = 0x7F,
  kOtherExtendedKey = 0x80,  ///< an extended key not in the editor's list
};

/// The editing code of a key read from the keyboard; for kCharacter
/// *character holds the character.
EditCode classifyKey(host::KeyCode key, uint8_t* character);
/// The editing code of a byte from redirected input.
EditCode classifyByte(uint8_t byte);

class LineEditor {
 public:
  LineEditor(Console& console, host::Dos& dos, host::Keyboard& keyboard, const RunState& run, EditorHooks hooks);

  /// Reads one line; raises error 62 at the end of redirected input and does
  /// not return after a break.
  std::string editLine();

  // The editing actions, one per code of the action table.
  void wordLeft();
  void breakKey();
  void deleteToEnd();
  void wordRight();
  void nothing() {}
  void home();
  void enter();
  void end();
  void clearLine();
  void right();
  void left();
  void backspace();
  void tab();
  void toggleInsert() { state_.insert = !state_.insert; }
  void toggleKeyLine() { console_.toggleKeyLine(); }
  void deleteAtPosition();
  void bell() { console_.soundBell(); }

  const EditState& state() const { return state_; }

 private:
  /// The next key or byte; false at the end of redirected input, or when
  /// reading it failed, with the error to raise in inputEnd_.
  bool nextKey(EditCode* code, uint8_t* character);
  void placeGroup();
  void placeBytes(const uint8_t* bytes, int count);
  void carryOut(EditCode code);
  /// Redraws the text from `from`, then `lost` blanks, and steps the cursor
  /// back to the edit position.
  void redraw(int from, int lost);
  void stepRight();
  void stepLeft();
  void fixMargin();
  /// Steps the screen cursor back; past the top of the window the line is
  /// lost from view and nothing more is drawn until drawAgain().
  void cursorBack();
  /// Draws the line again when the display changed or it was lost from view;
  /// true when it did.
  bool keepInView();
  void drawAgain();
  bool drawing() const {
    return console_.screenPresent() && !lost_ && generation_ == console_.displayGeneration();
  }

  Console& console_;
  host::Dos& dos_;
  host::Keyboard& keyboard_;
  const RunState& run_;
  EditorHooks hooks_;
  EditState state_;
  bool lost_ = false;
  unsigned generation_ = 0;
  uint16_t inputEnd_ = 0;  ///< the error that ends the answer when the input gives no more
};

}  // namespace zolf::console
