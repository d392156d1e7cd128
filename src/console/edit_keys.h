#pragma once
/// The keys of the line editor as data: what a key read from the keyboard
/// or a byte of redirected input stands for (a character for the text, or an
/// editing code), and the binding of each editing code to its action.

#include <cstdint>

#include "console/edit_state.h"
#include "ports/keyboard.h"

namespace zolf::console {

/// A control byte with no other meaning is the editing code of its own
/// value (Ctrl+B is kWordLeft); the function keys are kF1 to kF12 in a row.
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

/// How far a key moves the cursor over what the screen shows: a printing
/// terminal goes back only along its row, by one erased byte, and never up.
enum class Reach : uint8_t {
  kForward,    ///< never back over shown text
  kAlongRow,   ///< one byte back, on the same row
  kMovesOver,  ///< back over shown text, or draws elsewhere
};

struct Binding {
  EditCode code;
  bool insertOff;  ///< insert mode is switched off before the action
  /// The line is brought into view (drawn again after a change of the
  /// display) before the action, since the action finishes it.
  bool viewFirst;
  Reach reach;
  EditRequest (*act)(EditState&);
};

/// The binding of an editing code: the action table's row; the function
/// keys do nothing at all (no text is assigned to them); every other code
/// only sounds the bell.
const Binding& bindingFor(EditCode code);

}  // namespace zolf::console
