#include "console/line_view.h"

#include <algorithm>
#include <cstring>

namespace zolf::console {

void LineView::start(std::string_view lead) {
  lead_.assign(lead);
  console_.followDisplay();
  // The line is shown where the lead was, standard output's reader having
  // shown it.
  console_.followOtherOutput();
  generation_ = console_.displayGeneration();
  lost_ = false;
  shownLength_ = 0;
  cursor_ = 0;
  if (drawing() && console_.cursorMoves() && console_.state().column > console_.state().columns) {
    console_.screenPutChar(' ');
    stepBack(1);
  }
}

void LineView::refresh(const EditState& state) {
  if (!drawing()) return;
  int same = 0;
  const int common = std::min(shownLength_, state.length);
  while (same < common && shown_[same] == state.text[same]) ++same;
  const bool changed = same < std::max(shownLength_, state.length);
  const int to = changed ? std::min(same, state.position) : state.position;
  // To the first change, or to the edit position when that is before it:
  // back by stepping, forward over bytes that are shown already by drawing
  // them.
  if (cursor_ > to)
    stepBack(cursor_ - to);
  else
    draw(state, cursor_, to);
  if (changed) {
    draw(state, to, state.length);
    const int lost = std::max(0, shownLength_ - state.length);
    blanks(lost);
    stepBack(state.length + lost - state.position);
  }
  remember(state);
  if (!state.finished) keepInsideMargin(state);
}

bool LineView::keepInView(const EditState& state) {
  if (!console_.screenPresent()) return false;
  console_.followDisplay();
  if (!lost_ && generation_ == console_.displayGeneration()) return false;
  drawAgain(state);
  return true;
}

// From a fresh row: the whole line when it fits in the window with the cursor
// after it, else the stretch that ends at the edit position (or starts at the
// start of the text) and fills the window. The rest of the window is
// blanked, as the line is all that stands below the output before it.
void LineView::drawAgain(const EditState& state) {
  generation_ = console_.displayGeneration();
  lost_ = false;
  if (!console_.cursorMoves()) {
    printAgain(state);
    return;
  }
  const host::ScreenState& screen = console_.state();
  if (screen.column != 1) console_.screenLineEnd();
  const int cells = screen.windowBottom * screen.columns;
  int from = 0, to = state.length;
  if (state.length > cells - 1) {
    from = std::max(0, state.position - (cells - 1));
    to = std::min(state.length, from + cells);
  }
  draw(state, from, to);
  int rest = (screen.windowBottom - screen.row) * screen.columns;
  if (screen.column <= screen.columns) rest += screen.columns - screen.column + 1;
  blanks(rest);
  stepBack(to + rest - state.position);
  // What lies past the stretch is drawn as the cursor passes it.
  remember(state);
  keepInsideMargin(state);
  // The terminal may have moved rows of the line onto the last row, which
  // the line never uses: it shows the key line or nothing.
  console_.restoreKeyLineRow();
}

// On a printing terminal the shell has printed below the line: a new line,
// the lead and the text so far, the cursor at the edit position.
void LineView::printAgain(const EditState& state) {
  console_.screenLineEnd();
  for (char c : lead_) console_.screenPutChar(static_cast<uint8_t>(c));
  draw(state, 0, state.length);
  stepBack(state.length - state.position);
  remember(state);
  keepInsideMargin(state);
}

void LineView::draw(const EditState& state, int from, int to) {
  for (int i = from; i < to && drawing(); ++i) console_.screenPutChar(state.text[i]);
}

void LineView::blanks(int count) {
  if (count > 0 && drawing()) console_.screenBlanks(count);
}

void LineView::stepBack(int count) {
  for (int i = 0; i < count && drawing(); ++i)
    if (!console_.screenCursorBack()) lost_ = true;
}

// A printing terminal's head is on the next row already once the last
// column is printed: nothing is printed there for it.
void LineView::keepInsideMargin(const EditState& state) {
  if (!drawing() || !console_.cursorMoves() || console_.state().column <= console_.state().columns) return;
  console_.screenPutChar(state.position < state.length ? state.text[state.position] : ' ');
  stepBack(1);
}

void LineView::remember(const EditState& state) {
  std::memcpy(shown_, state.text, static_cast<size_t>(state.length));
  shownLength_ = state.length;
  cursor_ = state.position;
}

}  // namespace zolf::console
