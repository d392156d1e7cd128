#include "host/terminal/terminal_screen.h"

#include <algorithm>

#include "host/terminal/sgr.h"
#include "host/terminal_glyphs.h"
#include "host/terminal_resets.h"

namespace zolf::host {
namespace {

constexpr uint8_t kDefaultAttribute = 0x07;
// Output is sent early only when a very long stretch goes without a flush.
constexpr size_t kMostHeld = 1 << 16;
// At a line end, what is held goes out once it is this long, or once the
// last send is this long ago.
constexpr size_t kLineBatch = 2048;
constexpr std::chrono::milliseconds kLineBatchTime{5};
// Erase in line, from the cursor to the end of the row (EL 0).
constexpr char kEraseToEnd[] = "\033[K";

std::string csi(int a, char final) { return "\033[" + std::to_string(a) + final; }
std::string csi(int a, int b, char final) {
  return "\033[" + std::to_string(a) + ';' + std::to_string(b) + final;
}

}  // namespace

TerminalScreen::TerminalScreen(Options options, OutputSink* sink, TerminalControl* control, DisplayProbe* probe)
    : options_(options), sink_(sink), control_(control), probe_(probe) {
  options_.columns = std::max(options_.columns, 1);
  options_.rows = std::max(options_.rows, 1);
  options_.startRow = std::clamp(options_.startRow, 1, options_.rows);
  options_.startColumn = std::clamp(options_.startColumn, 1, options_.columns);
  cells_.resize(static_cast<size_t>(options_.columns) * options_.rows);
  if (options_.relative) adoptPosition(options_.startRow, options_.startColumn);
}

void TerminalScreen::adoptPosition(int row, int column) {
  cursorRow_ = std::clamp(row, 1, options_.rows);
  cursorColumn_ = std::clamp(column, 1, options_.columns);
  wrapPending_ = false;
}

void TerminalScreen::startPosition(int* row, int* column) const {
  *row = options_.startRow;
  *column = options_.startColumn;
}

// After a stop and continue the terminal was given back and taken again:
// nothing is known of its modes any more, nor of the cells, which the shell
// may have written over.
void TerminalScreen::noticeResume() {
  if (control_ == nullptr || !control_->takeResumed()) return;
  resumedSinceLook_ = true;
  cursorRow_ = cursorColumn_ = 0;
  if (options_.relative && wantRow_ != 0) adoptPosition(wantRow_, wantColumn_);
  attribute_ = -1;
  visible_ = -1;
  style_ = -1;
  regionTop_ = regionBottom_ = 0;
  forgetCells();
}

void TerminalScreen::forgetCells() {
  cells_.assign(static_cast<size_t>(options_.columns) * options_.rows, Cell{});
}

bool TerminalScreen::takeResumed() {
  noticeResume();
  const bool resumed = resumedSinceLook_;
  resumedSinceLook_ = false;
  return resumed;
}

bool TerminalScreen::takeDisplayChange(int* row, int* column) {
  *row = *column = 0;
  if (handedBack_) return false;
  noticeResume();
  if (probe_ == nullptr || !probe_->takeChange()) return false;
  // What was drawn goes out first: the terminal's answer then says where
  // that left the cursor.
  send();
  int columns = options_.columns, rows = options_.rows;
  probe_->size(&columns, &rows);
  options_.columns = std::max(columns, 1);
  options_.rows = std::max(rows, 1);
  forgetCells();
  if (regionTop_ != 0) regionTop_ = regionBottom_ = kRegionUnknown;
  // Asked only once the terminal has taken what was drawn: the answer is
  // to say where that left the cursor.
  int r = 0, c = 0;
  if (out_.empty() && probe_->cursorPosition(&r, &c)) {
    *row = std::clamp(r, 1, options_.rows);
    *column = std::clamp(c, 1, options_.columns);
  }
  // Placed again before the next output: a wrap may be pending there.
  cursorRow_ = cursorColumn_ = 0;
  wantRow_ = std::min(wantRow_, options_.rows);
  wantColumn_ = std::min(wantColumn_, options_.columns);
  // Relative: the cursor stands where the terminal says, or else where the
  // program left it.
  if (options_.relative) {
    if (*row > 0)
      adoptPosition(*row, *column);
    else if (wantRow_ != 0)
      adoptPosition(wantRow_, wantColumn_);
  }
  return true;
}

// The cursor is hidden at the head of the batch that draws while it is to
// stay hidden; a batch that ends with the cursor shown again leaves it
// alone, since the terminal gets the whole batch in one write.
//
// A rest of an earlier batch that the terminal did not take stays at the
// head: the terminal has its first bytes already.
void TerminalScreen::hideAtHead() {
  if (visible_ == 0) return;
  out_.insert(held_, "\033[?25l");
  visible_ = 0;
}

void TerminalScreen::moveTo(int row, int column, int drawAttribute) {
  if (options_.relative) {
    moveRelative(row, column);
    return;
  }
  if (cursorRow_ == row && cursorColumn_ == column) return;
  if (redrawGap(row, column, drawAttribute >= 0 ? drawAttribute : attribute_)) return;
  if (cursorRow_ == row && cursorColumn_ != 0) {
    // Along the row: the shortest of CR, BS, CUF and CUB.
    const int by = column - cursorColumn_;
    if (column == 1)
      out_ += '\r';
    else if (by < 0 && by >= -3)
      out_.append(static_cast<size_t>(-by), '\b');
    else
      out_ += by > 0 ? csi(by, 'C') : csi(-by, 'D');
  } else {
    out_ += csi(row, column, 'H');
  }
  cursorRow_ = row;
  cursorColumn_ = column;
}

// From where the cursor stands: a held wrap is undone by BS (the cursor goes
// back from the last column), rows down by CR LF, up by CUU, and along the
// row by BS, CUF and CUB. CR goes to column 1 only on a row the program
// entered by its own line end.
void TerminalScreen::moveRelative(int row, int column) {
  if (cursorRow_ == 0) adoptPosition(row, column);
  if (row > cursorRow_) {
    for (int r = cursorRow_; r < row; ++r) out_ += "\r\n";
    cursorColumn_ = 1;
    wrapPending_ = false;
  } else if (wrapPending_) {
    out_ += '\b';
    --cursorColumn_;
    wrapPending_ = false;
  }
  if (row < cursorRow_) out_ += csi(cursorRow_ - row, 'A');
  cursorRow_ = row;
  const int by = column - cursorColumn_;
  if (by < 0 && by >= -3)
    out_.append(static_cast<size_t>(-by), '\b');
  else if (by != 0)
    out_ += by > 0 ? csi(by, 'C') : csi(-by, 'D');
  cursorColumn_ = column;
}

// Cells that already show what they should are not sent again, unless
// writing them again is no longer than moving the cursor over them; they
// must be in the attribute that is drawn next (or in force, for a move).
bool TerminalScreen::redrawGap(int row, int column, int attribute) {
  if (attribute < 0) return false;
  if (cursorRow_ != row || cursorColumn_ == 0 || cursorColumn_ >= column) return false;
  const int gap = column - cursorColumn_;
  const size_t moveCost = gap == 1 ? 3 : csi(gap, 'C').size();
  std::string glyphs;
  for (int c = cursorColumn_; c < column; ++c) {
    const Cell& known = cell(row, c);
    if (!known.known || known.attribute != attribute) return false;
    appendGlyph(&glyphs, known.byte, options_.utf8);
    if (glyphs.size() > moveCost) return false;
  }
  useAttribute(static_cast<uint8_t>(attribute));
  out_ += glyphs;
  cursorColumn_ = column;
  return true;
}

void TerminalScreen::useAttribute(uint8_t attribute) {
  if (attribute_ == attribute) return;
  out_ += sgrSequence(attribute);
  attribute_ = attribute;
}

void TerminalScreen::setRegion(int top, int bottom) {
  if (regionTop_ == top && regionBottom_ == bottom) return;
  out_ += csi(top, bottom, 'r');
  regionTop_ = top;
  regionBottom_ = bottom;
  cursorRow_ = cursorColumn_ = 0;  // the terminal homes the cursor
  if (control_) control_->noteScrollRegion(true);
}

void TerminalScreen::putCells(int row, int column, const uint8_t* bytes, int count, uint8_t attribute) {
  if (handedBack_ || row < 1 || row > options_.rows || column < 1 || column > options_.columns) return;
  noticeResume();
  int last = std::min(options_.columns, column + count - 1);
  // Blanks to the end of the row in the default attribute: one erase to the
  // end of the line (EL) when more than a few of them are to be sent.
  int eraseFrom = last + 1;
  if (attribute == kDefaultAttribute && last == options_.columns) {
    int changed = 0;
    for (int c = last; c >= column && bytes[c - column] == ' '; --c) {
      eraseFrom = c;
      const Cell& known = cell(row, c);
      if (!known.known || known.byte != ' ' || known.attribute != attribute) ++changed;
    }
    if (changed <= static_cast<int>(sizeof kEraseToEnd) - 1) eraseFrom = last + 1;
  }
  for (int c = column; c <= last; ++c) {
    if (c == eraseFrom) {
      moveTo(row, c, attribute);
      useAttribute(attribute);
      out_ += kEraseToEnd;
      for (; c <= last; ++c) cell(row, c) = Cell{' ', attribute, true};
      break;
    }
    uint8_t byte = bytes[c - column];
    Cell& target = cell(row, c);
    if (target.known && target.byte == byte && target.attribute == attribute) continue;
    moveTo(row, c, attribute);
    useAttribute(attribute);
    appendGlyph(&out_, byte, options_.utf8);
    target = Cell{byte, attribute, true};
    // In the last column the terminal holds the cursor there with a pending
    // wrap; the next output always places it first.
    cursorColumn_ = c < options_.columns ? c + 1 : 0;
    if (cursorColumn_ == 0 && options_.relative) {
      cursorColumn_ = options_.columns;
      wrapPending_ = true;
    } else if (cursorColumn_ == 0) {
      cursorRow_ = 0;
    }
  }
  if (out_.size() > kMostHeld) {
    hideAtHead();
    send();
  }
}

void TerminalScreen::clearRow(int row, uint8_t attribute) {
  std::string blanks(static_cast<size_t>(options_.columns), ' ');
  putCells(row, 1, reinterpret_cast<const uint8_t*>(blanks.data()), options_.columns, attribute);
}

void TerminalScreen::scrollUp(int top, int bottom, uint8_t fill) {
  if (handedBack_) return;
  top = std::max(top, 1);
  bottom = std::min(bottom, options_.rows);
  if (top > bottom) return;
  noticeResume();
  if (options_.relative) {
    // The terminal scrolls by itself at its bottom; the row fed in shows
    // whatever the terminal holds there.
    if (cursorRow_ != bottom) moveTo(bottom, 1);
    out_ += "\r\n";
    cursorRow_ = bottom;
    cursorColumn_ = 1;
    wrapPending_ = false;
    auto first = cells_.begin() + static_cast<long>(top - 1) * options_.columns;
    auto end = cells_.begin() + static_cast<long>(bottom) * options_.columns;
    std::move(first + options_.columns, end, first);
    std::fill(end - options_.columns, end, Cell{});
    return;
  }
  if (top < bottom) {
    setRegion(top, bottom);
    // The line fed in takes the current background: make it the default.
    useAttribute(kDefaultAttribute);
    moveTo(bottom, 1);
    out_ += '\n';
    cursorRow_ = bottom;
    cursorColumn_ = 1;
    auto first = cells_.begin() + static_cast<long>(top - 1) * options_.columns;
    auto end = cells_.begin() + static_cast<long>(bottom) * options_.columns;
    std::move(first + options_.columns, end, first);
    std::fill(end - options_.columns, end, Cell{' ', kDefaultAttribute, true});
  }
  clearRow(bottom, fill);
}

void TerminalScreen::setCursor(int row, int column, CursorShape shape) {
  wantRow_ = std::clamp(row, 1, options_.rows);
  wantColumn_ = std::clamp(column, 1, options_.columns);
  wantShape_ = shape;
}

void TerminalScreen::bell() {
  if (!handedBack_) out_ += '\a';
}

// The cursor is left where the program put it, even when hidden, so that
// whatever else writes to the terminal writes there.
void TerminalScreen::applyCursor() {
  if (wantRow_ != 0) moveTo(wantRow_, wantColumn_);
  if (wantShape_ == CursorShape::kHidden) {
    hideAtHead();
    return;
  }
  int style = wantShape_ == CursorShape::kInsert ? kInsertCursorStyle : kNormalCursorStyle;
  if (style_ != style) {
    out_ += csi(style, ' ');
    out_ += 'q';
    style_ = style;
    if (control_) control_->noteCursorStyleChanged();
  }
  if (visible_ != 1) {
    out_ += "\033[?25h";
    visible_ = 1;
  }
}

// What the terminal did not take (a break or a termination came while it
// waited) is kept, to go first with the next batch: the terminal then shows
// what the model says. A terminal given up takes nothing more: the rest goes.
void TerminalScreen::send() {
  if (out_.empty()) return;
  const size_t taken = sink_->writeSome(out_);
  if (taken >= out_.size() || !sink_->takesOutput()) {
    out_.clear();
  } else {
    out_.erase(0, taken);
  }
  held_ = out_.size();
  lastSend_ = std::chrono::steady_clock::now();
}

// A batch of lines leaves the cursor where the drawing left it (the next
// flush places it): only hidden, if it is to be.
void TerminalScreen::lineEnded() {
  if (out_.size() <= held_ || handedBack_) return;
  if (out_.size() < kLineBatch && std::chrono::steady_clock::now() - lastSend_ < kLineBatchTime) return;
  noticeResume();
  if (wantShape_ == CursorShape::kHidden) hideAtHead();
  send();
}

bool TerminalScreen::outputDropped() const { return !sink_->takesOutput(); }

void TerminalScreen::flush() {
  if (handedBack_) return;
  noticeResume();
  applyCursor();
  send();
}

void TerminalScreen::beforeOtherOutput(int row, int column) {
  if (!options_.relative || handedBack_) return;
  setCursor(row, column, wantShape_);
  flush();
}

void TerminalScreen::handBack(int row, int column) {
  if (handedBack_) return;
  noticeResume();
  if (regionTop_ != 0) {
    out_ += resets::kScrollRegion;
    regionTop_ = regionBottom_ = 0;
    cursorRow_ = cursorColumn_ = 0;
    if (control_) control_->noteScrollRegion(false);
  }
  out_ += resets::kAttributes;
  attribute_ = kDefaultAttribute;
  if (style_ > 0) out_ += resets::kCursorStyle;
  out_ += resets::kCursorShown;
  moveTo(std::clamp(row, 1, options_.rows), std::clamp(column, 1, options_.columns));
  send();
  handedBack_ = true;
  if (control_) control_->leaveRawMode();
}

}  // namespace zolf::host
