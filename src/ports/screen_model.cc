#include "ports/screen_model.h"

#include <algorithm>

#include "ports/ascii.h"

namespace zolf::host {
namespace {

// A terminal's tab stops: every eighth column.
constexpr int kTabWidth = 8;

}  // namespace

void ScreenModel::takeSize() {
  state_.columns = screen_.columns();
  state_.rows = screen_.rows();
  state_.windowBottom = state_.rows > 1 ? state_.rows - 1 : 1;
}

void ScreenModel::firstAction() {
  followOtherOutput();
  state_.inUse = true;
  if (state_.scrollPending) {
    state_.scrollPending = false;
    screen_.scrollUp(1, state_.windowBottom, state_.fillAttribute);
  }
}

void ScreenModel::drawGlyph(uint8_t byte) {
  if (!screen_.present()) return;
  firstAction();
  if (state_.column > state_.columns) lineEnd();
  screen_.putCells(state_.row, state_.column, &byte, 1, state_.textAttribute);
  ++state_.column;
}

void ScreenModel::drawBlanks(int count) {
  if (!screen_.present()) return;
  firstAction();
  while (count > 0) {
    if (state_.column > state_.columns) lineEnd();
    const int run = std::min(count, state_.columns - state_.column + 1);
    screen_.eraseCells(state_.row, state_.column, run, state_.textAttribute);
    state_.column += run;
    count -= run;
  }
}

void ScreenModel::lineEnd() {
  if (!screen_.present()) return;
  firstAction();
  state_.column = 1;
  if (state_.row > state_.windowBottom) state_.row = state_.windowBottom;
  if (state_.row == state_.windowBottom)
    screen_.scrollUp(1, state_.windowBottom, state_.fillAttribute);
  else
    ++state_.row;
}

void ScreenModel::otherOutput(std::string_view bytes) {
  if (!screen_.present() || !screen_.showsOtherOutput() || bytes.empty()) return;
  // After the program's own output the other output starts where the next
  // of its own would (a pending scroll made first, after the last column a
  // row of its own); after other output, it goes on where that left off.
  if (!otherOutputShown_) {
    firstAction();
    if (state_.column > state_.columns) lineEnd();
  }
  screen_.beforeOtherOutput(state_.row, std::min(state_.column, state_.columns));
  for (char byte : bytes) passOver(static_cast<uint8_t>(byte));
  otherOutputShown_ = true;
}

void ScreenModel::followOtherOutput() {
  if (!otherOutputShown_) return;
  otherOutputShown_ = false;
  screen_.followOtherOutput(&state_.row, &state_.column);
  state_.row = std::clamp(state_.row, 1, state_.rows);
  state_.column = std::clamp(state_.column, 1, state_.columns + 1);
  // Found on the last row, as at start: the next output scrolls the window first.
  if (state_.row > state_.windowBottom) {
    state_.row = state_.windowBottom;
    state_.scrollPending = true;
  }
}

// As xterm-like terminals move their cursor; a control byte without a move
// of its own here (an escape sequence among them) is left to the terminal's
// answer in followOtherOutput.
void ScreenModel::passOver(uint8_t byte) {
  switch (byte) {
    case ascii::kCr:
      state_.column = 1;
      break;
    case ascii::kLf:
    case ascii::kVt:
    case ascii::kFf:
      state_.column = std::min(state_.column, state_.columns);
      downOneRow();
      break;
    case ascii::kBackspace:
      state_.column = state_.column > state_.columns ? state_.columns : std::max(1, state_.column - 1);
      break;
    case ascii::kTab:
      state_.column = std::min(state_.columns, (std::min(state_.column, state_.columns) - 1) / kTabWidth * kTabWidth +
                                                   kTabWidth + 1);
      break;
    default:
      if (ascii::isControl(byte) || byte == ascii::kDel) break;
      if (state_.column > state_.columns) {
        state_.column = 1;
        downOneRow();
      }
      ++state_.column;
  }
}

void ScreenModel::downOneRow() { state_.row = std::min(state_.row + 1, state_.windowBottom); }

void ScreenModel::teletype(uint8_t byte) {
  firstAction();
  switch (byte) {
    case ascii::kBell:
      screen_.bell();
      break;
    case ascii::kCr:
      state_.column = 1;
      break;
    case ascii::kLf: {
      const int column = state_.column;
      lineEnd();
      state_.column = column;
      // On its way to the display as the line ends, a batch at a time
      // (Screen::lineEnded), as the console's own lines go.
      hideCursor();
      screen_.lineEnded();
      break;
    }
    case ascii::kBackspace:
      if (state_.column > 1) --state_.column;
      break;
    default:
      drawGlyph(byte);
  }
}

void ScreenModel::conOutput(const uint8_t* bytes, size_t size) {
  if (!screen_.present()) return;
  for (size_t i = 0; i < size; ++i) teletype(bytes[i]);
  hideCursor();
  screen_.flush();
}

void ScreenModel::hideCursor() {
  if (!screen_.present()) return;
  screen_.setCursor(state_.row, std::min(state_.column, state_.columns), CursorShape::kHidden);
}

}  // namespace zolf::host
