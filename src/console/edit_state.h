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
enum class EditRequest : uint8_t {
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
EditRequest placeGroup(EditState& s);
/// Places count bytes as a group of typed characters.
EditRequest placeBytes(EditState& s, const uint8_t* bytes, int count);
/// Adds one typed character to the pending group, which must have room.
void typeCharacter(EditState& s, uint8_t character);

EditRequest wordLeft(EditState& s);
EditRequest wordRight(EditState& s);
EditRequest breakLine(EditState& s);
EditRequest deleteToEnd(EditState& s);
EditRequest nothing(EditState& s);
EditRequest home(EditState& s);
EditRequest end(EditState& s);
EditRequest finishLine(EditState& s);
EditRequest clearLine(EditState& s);
EditRequest right(EditState& s);
EditRequest left(EditState& s);
EditRequest backspace(EditState& s);
EditRequest tab(EditState& s);
EditRequest toggleInsert(EditState& s);
EditRequest toggleKeyLine(EditState& s);
EditRequest deleteAtPosition(EditState& s);
EditRequest refuse(EditState& s);

}  // namespace edit
}  // namespace zolf::console
