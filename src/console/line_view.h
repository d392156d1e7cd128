#pragma once
/// What the screen shows of the edit line, and the one render step that
/// brings the screen to the edit state. The line is shown from its anchor
/// (where the cursor stood as the edit started), wraps at the right margin
/// and scrolls the text window like all console output; it goes to the
/// screen alone, through the console's screen model.
///
/// refresh() draws the difference between what was shown and the state:
/// from the first byte that differs (or from the edit position, when that
/// comes first) to the end of the text, blanks over the bytes the text lost,
/// and the cursor back to the edit position. The cursor
/// goes forward by drawing the bytes it passes, back by stepping. While the
/// line is edited the cursor never stands beyond the last column: the byte
/// at the edit position (or a blank) is drawn and the cursor stepped back to
/// column 1 of the next row; a printing terminal's head goes there by itself.
/// A finished line leaves it after its last byte.
///
/// When the display changes under the line (a new window size, a stop and
/// continue), or stepping back would pass the top of the window, the line is
/// lost from view: nothing more is drawn until keepInView() draws it again
/// from a fresh row. A printing terminal, whose rows above are out of reach,
/// gets a new line with the lead (the question) and the text so far.

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/edit_state.h"

namespace zolf::console {

class LineView {
 public:
  explicit LineView(Console& console) : console_(console) {}

  /// At the start of an edit: the screen shows nothing of the line, and a
  /// cursor just past the right margin goes to column 1 of the next row.
  /// lead is what stands before the line (the question).
  void start(std::string_view lead = {});
  /// Draws what changed since the last refresh.
  void refresh(const EditState& state);
  /// Takes a change of the display and draws the line again from a fresh
  /// row when the display changed or the line was lost from view; true when
  /// it did.
  bool keepInView(const EditState& state);
  /// Whether the line is drawn and the cursor stands in column 1, or just
  /// past the right margin (where a printing terminal's head has gone on to
  /// the next row).
  bool atRowStart() const {
    return drawing() && (console_.state().column == 1 || console_.state().column > console_.state().columns);
  }

 private:
  bool drawing() const {
    return console_.screenPresent() && !lost_ && generation_ == console_.displayGeneration();
  }
  void drawAgain(const EditState& state);
  void printAgain(const EditState& state);
  void draw(const EditState& state, int from, int to);
  void blanks(int count);
  /// Steps the cursor back count positions; past the top of the window the
  /// line is lost from view.
  void stepBack(int count);
  void keepInsideMargin(const EditState& state);
  void remember(const EditState& state);

  Console& console_;
  std::string lead_;
  uint8_t shown_[EditState::kMaxLength] = {};  ///< the text as drawn
  int shownLength_ = 0;
  int cursor_ = 0;  ///< the position in the text where the screen cursor stands
  bool lost_ = false;
  unsigned generation_ = 0;
};

}  // namespace zolf::console
