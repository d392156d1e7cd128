#include "posix/terminal/printing_screen.h"

#include <algorithm>
#include <utility>

#include "ports/ascii.h"
#include "posix/terminal_glyphs.h"

namespace zolf::host {

PrintingScreen::PrintingScreen(int columns, int rows, bool utf8, bool lfAddsCr, OutputSink* sink,
                               TerminalControl* control)
    : columns_(std::max(columns, 1)),
      rows_(std::max(rows, 1)),
      utf8_(utf8),
      lineEnd_(lfAddsCr ? "\n" : "\r\n"),
      sink_(sink),
      control_(control),
      cells_(static_cast<size_t>(columns_) * rows_, ' '),
      headRow_(rows_ > 1 ? rows_ - 1 : 1) {}

void PrintingScreen::startPosition(int* row, int* column) const {
  *row = rows_ > 1 ? rows_ - 1 : 1;
  *column = 1;
}

bool PrintingScreen::moveHead(int row, int column) {
  if (row < headRow_) return false;
  if (row > headRow_) {
    for (int r = headRow_; r < row; ++r) out_ += lineEnd_;
    headRow_ = row;
    headColumn_ = 1;
  }
  if (column < headColumn_) {
    if (column == 1)
      out_ += static_cast<char>(ascii::kCr);
    else
      out_.append(static_cast<size_t>(headColumn_ - column), static_cast<char>(ascii::kBackspace));
  }
  // Forward by printing again what the cells hold.
  for (int c = headColumn_; c < column; ++c) appendGlyph(&out_, cell(row, c), utf8_);
  headColumn_ = column;
  return true;
}

void PrintingScreen::putCells(int row, int column, const uint8_t* bytes, int count, uint8_t) {
  if (handedBack_ || row < 1 || row > rows_ || column < 1 || column > columns_) return;
  const int last = std::min(columns_, column + count - 1);
  for (int c = column; c <= last; ++c) cell(row, c) = bytes[c - column];
  if (!moveHead(row, column)) return;
  for (int c = column; c <= last; ++c) appendGlyph(&out_, bytes[c - column], utf8_);
  // After the last column the head waits there; the next output places it.
  headColumn_ = last + 1;
  if (headColumn_ > columns_) {
    // The terminal wraps (or not) by itself: the next output starts a line.
    out_ += lineEnd_;
    ++headRow_;
    headColumn_ = 1;
  }
}

void PrintingScreen::scrollUp(int top, int bottom, uint8_t) {
  top = std::max(top, 1);
  bottom = std::min(bottom, rows_);
  if (top > bottom) return;
  auto first = cells_.begin() + static_cast<long>(top - 1) * columns_;
  auto end = cells_.begin() + static_cast<long>(bottom) * columns_;
  std::move(first + columns_, end, first);
  std::fill(end - columns_, end, ' ');
  // The paper moves up under the head, wherever the head stands below the
  // rows above the scrolled ones: also on the row after the window, where
  // a line that ended in the last column left it, and above the first row,
  // where an earlier scroll took it.
  if (headRow_ >= top || headRow_ < 1) --headRow_;
}

// A row is cleared in the model only: what is printed stays printed.
void PrintingScreen::clearRow(int row, uint8_t) {
  if (row < 1 || row > rows_) return;
  std::fill_n(cells_.begin() + static_cast<long>(row - 1) * columns_, columns_, ' ');
}

void PrintingScreen::setCursor(int row, int column, CursorShape) {
  wantRow_ = std::clamp(row, 1, rows_);
  wantColumn_ = std::clamp(column, 1, columns_);
}

void PrintingScreen::bell() {
  if (!handedBack_) out_ += static_cast<char>(ascii::kBell);
}

void PrintingScreen::flush() {
  if (handedBack_) return;
  if (wantRow_ != 0) moveHead(wantRow_, wantColumn_);
  if (!out_.empty()) sink_->write(out_);
  out_.clear();
}

void PrintingScreen::noticeResume() {
  if (control_ == nullptr || !control_->takeResumed()) return;
  resumedSinceChange_ = true;
  resumedSinceLook_ = true;
}

// The terminal's cursor stands where the shell left it, which the program
// cannot ask: no position is given, and the head stays where it was, so
// that the next output starts a new line.
bool PrintingScreen::takeDisplayChange(int* row, int* column) {
  *row = *column = 0;
  if (handedBack_) return false;
  noticeResume();
  if (!resumedSinceChange_) return false;
  resumedSinceChange_ = false;
  return true;
}

bool PrintingScreen::takeResumed() {
  noticeResume();
  return std::exchange(resumedSinceLook_, false);
}

void PrintingScreen::handBack(int row, int column) {
  if (handedBack_) return;
  setCursor(row, column, CursorShape::kNormal);
  flush();
  handedBack_ = true;
  if (control_) control_->leaveRawMode();
}

}  // namespace zolf::host
