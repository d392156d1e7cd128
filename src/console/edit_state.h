#pragma once
/// The state of one edit of the line editor, and the actions that change it:
/// one small function per editing action, each changing the state only. What
/// the screen shows of the state is the line view's (line_view.h); what an
/// action asks of the rest of the program (the bell, the key line, the break,
/// the echo of the answer) it returns as its outcome.

#include <cstdint>

namespace zolf::console {

struct EditState {
  static constexpr int kMaxLength = 255;
  static constexpr int kGroupSize = 16;
  uint8_t text[kMaxLength + 1] = {};
  int length = 0;
  int position = 0;
  bool insert = false;
  uint8_t pending[kGroupSize] = {};  ///< typed characters not yet placed
  int pendingCount = 0;
  bool finished = false;
};

/// What an action asks of the editor besides its change of the state.
enum class Outcome : uint8_t {
  kDone,
  kBell,           ///< refused: the text is unchanged
  kToggleKeyLine,  ///< show or remove the function-key line
  kBreak,          ///< the break of the run, the line shown to its end
  kEchoAnswer,     ///< the line is finished: the answer follows the prompt
};

namespace edit {

/// Places the pending group at the edit position (inserted or overwriting
/// as the mode says); a group that would pass the largest length is refused
/// whole.
Outcome placeGroup(EditState& s);
/// Places count bytes as a group of typed characters.
Outcome placeBytes(EditState& s, const uint8_t* bytes, int count);
/// Adds one typed character to the pending group, which must have room.
void typeCharacter(EditState& s, uint8_t character);

Outcome wordLeft(EditState& s);
Outcome wordRight(EditState& s);
Outcome breakLine(EditState& s);
Outcome deleteToEnd(EditState& s);
Outcome nothing(EditState& s);
Outcome home(EditState& s);
Outcome end(EditState& s);
Outcome finishLine(EditState& s);
Outcome clearLine(EditState& s);
Outcome right(EditState& s);
Outcome left(EditState& s);
Outcome backspace(EditState& s);
Outcome tab(EditState& s);
Outcome toggleInsert(EditState& s);
Outcome toggleKeyLine(EditState& s);
Outcome deleteAtPosition(EditState& s);
Outcome refuse(EditState& s);

}  // namespace edit
}  // namespace zolf::console
