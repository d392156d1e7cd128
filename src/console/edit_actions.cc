/*
 * Edits one line of text held in an EditState and reports back through an EditRequest, without
 * touching the screen. Typed characters first gather in the pending group, and placeGroup moves
 * them into the text through placeBytes, which tab also uses. LineEditor places that group before
 * it runs an action, so actions see text that is up to date. Throughout, position stays between 0
 * and length.
 */
#include "console/edit_state.h"

#include <algorithm>
#include <cstring>

#include "ports/ascii.h"

namespace zolf::console::edit {
namespace {

constexpr int kTabWidth = 8;

bool inWord(const EditState& s, int at) { return ascii::isLetterOrDigit(s.text[at]); }

// Needs at < length: the byte count would otherwise go negative and turn huge as a size_t.
void removeAt(EditState& s, int at) {
  std::memmove(s.text + at, s.text + at + 1, static_cast<size_t>(s.length - at - 1));
  --s.length;
}

}  // namespace

EditRequest placeGroup(EditState& s) {
  const int count = s.pendingCount;
  // Emptied before placing, so a refused group is dropped rather than tried again.
  s.pendingCount = 0;
  return count == 0 ? EditRequest::kDone : placeBytes(s, s.pending, count);
}

EditRequest placeBytes(EditState& s, const uint8_t* bytes, int count) {
  const int p = s.position;
  // Overwriting grows the line only past its end: with length 10, 5 bytes at position 8 give 13,
  // at position 3 still 10.
  const int newLength = s.insert ? s.length + count : std::max(s.length, p + count);
  if (newLength > EditState::kMaxLength) return EditRequest::kBell;  // none of the group is taken
  // The tail moves up first, or the new bytes would overwrite it.
  if (s.insert) std::memmove(s.text + p + count, s.text + p, static_cast<size_t>(s.length - p));
  std::memmove(s.text + p, bytes, static_cast<size_t>(count));
  s.length = newLength;
  s.position = p + count;
  return EditRequest::kDone;
}

void typeCharacter(EditState& s, uint8_t character) { s.pending[s.pendingCount++] = character; }

EditRequest wordLeft(EditState& s) {
  while (s.position > 0 && !inWord(s, s.position - 1)) --s.position;
  while (s.position > 0 && inWord(s, s.position - 1)) --s.position;
  return EditRequest::kDone;
}

EditRequest wordRight(EditState& s) {
  while (s.position < s.length && inWord(s, s.position)) ++s.position;
  while (s.position < s.length && !inWord(s, s.position)) ++s.position;
  return EditRequest::kDone;
}

// The break text follows the line where it ends.
EditRequest breakLine(EditState& s) {
  s.position = s.length;
  return EditRequest::kBreak;
}

EditRequest deleteToEnd(EditState& s) {
  s.length = s.position;
  return EditRequest::kDone;
}

EditRequest nothing(EditState&) { return EditRequest::kDone; }

EditRequest home(EditState& s) {
  s.position = 0;
  return EditRequest::kDone;
}

EditRequest end(EditState& s) {
  s.position = s.length;
  return EditRequest::kDone;
}

EditRequest finishLine(EditState& s) {
  // Once finished is set, LineView::refresh no longer keeps the cursor inside the margin.
  s.finished = true;
  s.position = s.length;
  return EditRequest::kEchoAnswer;
}

EditRequest clearLine(EditState& s) {
  s.length = 0;
  s.position = 0;
  return EditRequest::kDone;
}

// At the end of the text a blank is added as if typed.
EditRequest right(EditState& s) {
  // The blank only joins the pending group, so position advances when that group is placed.
  if (s.position < s.length)
    ++s.position;
  else
    typeCharacter(s, ' ');
  return EditRequest::kDone;
}

EditRequest left(EditState& s) {
  if (s.position > 0) --s.position;
  return EditRequest::kDone;
}

// At position 0 the byte at the edit position goes.
EditRequest backspace(EditState& s) {
  if (s.length == 0) return EditRequest::kDone;
  // Stepping back first keeps the index below length, even from the end of the text.
  if (s.position > 0) --s.position;
  removeAt(s, s.position);
  return EditRequest::kDone;
}

EditRequest tab(EditState& s) {
  uint8_t blanks[kTabWidth];
  std::memset(blanks, ' ', sizeof blanks);
  // Fills to the next multiple of 8: 3 blanks at position 5, 8 at position 8. At 250 the 6 blanks
  // would reach 256, so the bell answers.
  return placeBytes(s, blanks, kTabWidth - s.position % kTabWidth);
}

EditRequest toggleInsert(EditState& s) {
  s.insert = !s.insert;
  return EditRequest::kDone;
}

EditRequest toggleKeyLine(EditState&) { return EditRequest::kToggleKeyLine; }

EditRequest deleteAtPosition(EditState& s) {
  if (s.position < s.length) removeAt(s, s.position);
  return EditRequest::kDone;
}

EditRequest refuse(EditState&) { return EditRequest::kBell; }

}  // namespace zolf::console::edit
