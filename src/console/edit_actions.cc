#include "console/edit_state.h"

#include <algorithm>
#include <cstring>

#include "host/ascii.h"

namespace zolf::console::edit {
namespace {

constexpr int kTabWidth = 8;

bool inWord(const EditState& s, int at) { return ascii::isLetterOrDigit(s.text[at]); }

void removeAt(EditState& s, int at) {
  std::memmove(s.text + at, s.text + at + 1, static_cast<size_t>(s.length - at - 1));
  --s.length;
}

}  // namespace

Outcome placeGroup(EditState& s) {
  const int count = s.pendingCount;
  s.pendingCount = 0;
  return count == 0 ? Outcome::kDone : placeBytes(s, s.pending, count);
}

Outcome placeBytes(EditState& s, const uint8_t* bytes, int count) {
  const int p = s.position;
  const int newLength = s.insert ? s.length + count : std::max(s.length, p + count);
  if (newLength > EditState::kMaxLength) return Outcome::kBell;  // none of the group is taken
  if (s.insert) std::memmove(s.text + p + count, s.text + p, static_cast<size_t>(s.length - p));
  std::memmove(s.text + p, bytes, static_cast<size_t>(count));
  s.length = newLength;
  s.position = p + count;
  return Outcome::kDone;
}

void typeCharacter(EditState& s, uint8_t character) { s.pending[s.pendingCount++] = character; }

Outcome wordLeft(EditState& s) {
  while (s.position > 0 && !inWord(s, s.position - 1)) --s.position;
  while (s.position > 0 && inWord(s, s.position - 1)) --s.position;
  return Outcome::kDone;
}

Outcome wordRight(EditState& s) {
  while (s.position < s.length && inWord(s, s.position)) ++s.position;
  while (s.position < s.length && !inWord(s, s.position)) ++s.position;
  return Outcome::kDone;
}

// The break text follows the line where it ends.
Outcome breakLine(EditState& s) {
  s.position = s.length;
  return Outcome::kBreak;
}

Outcome deleteToEnd(EditState& s) {
  s.length = s.position;
  return Outcome::kDone;
}

Outcome nothing(EditState&) { return Outcome::kDone; }

Outcome home(EditState& s) {
  s.position = 0;
  return Outcome::kDone;
}

Outcome end(EditState& s) {
  s.position = s.length;
  return Outcome::kDone;
}

Outcome finishLine(EditState& s) {
  s.finished = true;
  s.position = s.length;
  return Outcome::kEchoAnswer;
}

Outcome clearLine(EditState& s) {
  s.length = 0;
  s.position = 0;
  return Outcome::kDone;
}

// At the end of the text a blank is added as if typed.
Outcome right(EditState& s) {
  if (s.position < s.length)
    ++s.position;
  else
    typeCharacter(s, ' ');
  return Outcome::kDone;
}

Outcome left(EditState& s) {
  if (s.position > 0) --s.position;
  return Outcome::kDone;
}

// At position 0 the byte at the edit position goes.
Outcome backspace(EditState& s) {
  if (s.length == 0) return Outcome::kDone;
  if (s.position > 0) --s.position;
  removeAt(s, s.position);
  return Outcome::kDone;
}

Outcome tab(EditState& s) {
  uint8_t blanks[kTabWidth];
  std::memset(blanks, ' ', sizeof blanks);
  return placeBytes(s, blanks, kTabWidth - s.position % kTabWidth);
}

Outcome toggleInsert(EditState& s) {
  s.insert = !s.insert;
  return Outcome::kDone;
}

Outcome toggleKeyLine(EditState&) { return Outcome::kToggleKeyLine; }

Outcome deleteAtPosition(EditState& s) {
  if (s.position < s.length) removeAt(s, s.position);
  return Outcome::kDone;
}

Outcome refuse(EditState&) { return Outcome::kBell; }

}  // namespace zolf::console::edit
