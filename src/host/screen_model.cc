/*
 * Turns output bytes into calls on the screen, keeping the output position in state_. conOutput
 * feeds each byte to teletype, which draws through drawGlyph or moves down through lineEnd;
 * firstAction runs ahead of them, so that a pending scroll is made before anything is drawn.
 */
#include "host/screen_model.h"

#include <algorithm>

#include "host/ascii.h"

namespace zolf::host {

void ScreenModel::takeSize() {
  state_.columns = screen_.columns();
  state_.rows = screen_.rows();
  state_.windowBottom = state_.rows > 1 ? state_.rows - 1 : 1;
}

void ScreenModel::firstAction() {
  state_.inUse = true;
  if (state_.scrollPending) {
    state_.scrollPending = false;
    screen_.scrollUp(1, state_.windowBottom, state_.fillAttribute);
  }
}

void ScreenModel::drawGlyph(uint8_t byte) {
  if (!screen_.present()) return;
  firstAction();
  // The wrap waits for the next glyph: on 80 columns, column 81 is kept until then, so a full last
  // row does not scroll early.
  if (state_.column > state_.columns) lineEnd();
  screen_.putCells(state_.row, state_.column, &byte, 1, state_.textAttribute);
  ++state_.column;
}

void ScreenModel::lineEnd() {
  if (!screen_.present()) return;
  firstAction();
  state_.column = 1;
  // From the key line, row 25 of 25, the position goes back to row 24 and the window scrolls.
  if (state_.row > state_.windowBottom) state_.row = state_.windowBottom;
  if (state_.row == state_.windowBottom)
    screen_.scrollUp(1, state_.windowBottom, state_.fillAttribute);
  else
    ++state_.row;
}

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
      // LF only moves down, so the column that lineEnd set to 1 is put back.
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
  // After the last column was written the position is one past the row, so 81 becomes 80.
  screen_.setCursor(state_.row, std::min(state_.column, state_.columns), CursorShape::kHidden);
}

}  // namespace zolf::host
