#include "posix/terminal/terminal_screen.h"

#include <algorithm>

#include "posix/terminal/sgr.h"
#include "posix/terminal_glyphs.h"
#include "posix/terminal_resets.h"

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

// Set for as long as a screen is sending or asking the terminal: a wait
// made meanwhile sends nothing more.
class BusyWhile {
 public:
  explicit BusyWhile(bool& busy) : busy_(busy), was_(busy) { busy_ = true; }
  ~BusyWhile() { busy_ = was_; }
  BusyWhile(const BusyWhile&) = delete;
  BusyWhile& operator=(const BusyWhile&) = delete;

 private:
  bool& busy_;
  bool was_;
};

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
  forgetCells();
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
  // The shell had the terminal: its cursor stays where the shell left it
  // until the program draws again or has asked where it stands.
  cursorHeld_ = true;
  cursorRow_ = cursorColumn_ = 0;
  attribute_ = -1;
  visible_ = -1;
  style_ = -1;
  regionTop_ = regionBottom_ = 0;
  forgetCells();
}

void TerminalScreen::forgetCells() {
  const auto columns = static_cast<size_t>(options_.columns);
  cells_.assign(columns * static_cast<size_t>(options_.rows), Cell{});
  rowStart_.resize(static_cast<size_t>(options_.rows));
  for (size_t r = 0; r < rowStart_.size(); ++r) rowStart_[r] = r * columns;
  blankRow_.assign(columns, Cell{' ', kDefaultAttribute, true});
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
  const BusyWhile busy(busy_);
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
  cursorHeld_ = false;
  wantRow_ = std::min(wantRow_, options_.rows);
  wantColumn_ = std::min(wantColumn_, options_.columns);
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

// A region holds two rows at least: a window of one row has none.
bool TerminalScreen::windowHasRegion() const { return options_.rows > 2; }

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
  drawingAgain();
  const int last = std::min(options_.columns, column + count - 1);
  // Blanks to the end of the row in the default attribute are erased, never
  // written: a terminal that rewraps its rows at a new width keeps no
  // written blanks then.
  int eraseFrom = last + 1;
  if (attribute == kDefaultAttribute && last == options_.columns)
    while (eraseFrom > column && bytes[eraseFrom - 1 - column] == ' ') --eraseFrom;
  // Cells that already show the right thing are skipped; each stretch of
  // changed ones is placed once and sent as one run of glyphs.
  Cell* cells = rowCells(row);
  const auto unchanged = [&](int c) {
    const Cell& known = cells[c - 1];
    return known.known && known.byte == bytes[c - column] && known.attribute == attribute;
  };
  const int drawLast = eraseFrom - 1;
  int c = column;
  while (c <= drawLast) {
    if (unchanged(c)) {
      ++c;
      continue;
    }
    moveTo(row, c, attribute);
    useAttribute(attribute);
    const int first = c;
    for (; c <= drawLast && !unchanged(c); ++c) cells[c - 1] = Cell{bytes[c - column], attribute, true};
    appendGlyphs(&out_, bytes + (first - column), static_cast<size_t>(c - first), options_.utf8);
    // In the last column the terminal holds the cursor there with a pending
    // wrap; the next output always places it first.
    cursorColumn_ = c <= options_.columns ? c : 0;
    if (cursorColumn_ == 0) cursorRow_ = 0;
  }
  if (eraseFrom <= last) eraseCells(row, eraseFrom, last - eraseFrom + 1, attribute);
  if (out_.size() > kMostHeld) {
    hideAtHead();
    send();
  }
}

void TerminalScreen::clearRow(int row, uint8_t attribute) { eraseCells(row, 1, options_.columns, attribute); }

void TerminalScreen::eraseCells(int row, int column, int count, uint8_t attribute) {
  if (handedBack_ || row < 1 || row > options_.rows || column < 1 || column > options_.columns || count < 1) return;
  const int last = std::min(options_.columns, column + count - 1);
  if (attribute != kDefaultAttribute) {
    // Another background may not be what an erase fills with: written.
    const std::string blanks(static_cast<size_t>(last - column + 1), ' ');
    putCells(row, column, reinterpret_cast<const uint8_t*>(blanks.data()), last - column + 1, attribute);
    return;
  }
  noticeResume();
  drawingAgain();
  // Only from the first cell not known to be blank.
  int from = column;
  while (from <= last) {
    const Cell& known = cell(row, from);
    if (!known.known || known.byte != ' ' || known.attribute != attribute) break;
    ++from;
  }
  if (from <= last) erase(row, from, last, attribute);
}

// To the end of the row by EL, else the run by ECH; neither moves the cursor.
void TerminalScreen::erase(int row, int column, int last, uint8_t attribute) {
  moveTo(row, column, attribute);
  useAttribute(attribute);
  out_ += last == options_.columns ? std::string(kEraseToEnd) : csi(last - column + 1, 'X');
  for (int c = column; c <= last; ++c) cell(row, c) = Cell{' ', attribute, true};
  if (out_.size() > kMostHeld) {
    hideAtHead();
    send();
  }
}

void TerminalScreen::scrollUp(int top, int bottom, uint8_t fill) {
  if (handedBack_) return;
  top = std::max(top, 1);
  bottom = std::min(bottom, options_.rows);
  if (top > bottom) return;
  noticeResume();
  drawingAgain();
  if (top < bottom) {
    setRegion(top, bottom);
    // The line fed in takes the current background: make it the default.
    useAttribute(kDefaultAttribute);
    moveTo(bottom, 1);
    out_ += '\n';
    cursorRow_ = bottom;
    cursorColumn_ = 1;
    const auto first = rowStart_.begin() + (top - 1);
    std::rotate(first, first + 1, rowStart_.begin() + bottom);
    std::copy(blankRow_.begin(), blankRow_.end(), rowCells(bottom));
    // The row fed in is blank in the default attribute already.
    if (fill == kDefaultAttribute) return;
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
// whatever else writes to the terminal writes there; while other output is
// on its way it stays where that output leaves it.
void TerminalScreen::applyCursor() {
  if (wantRow_ != 0 && !cursorHeld_) moveTo(wantRow_, wantColumn_);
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
  const BusyWhile busy(busy_);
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

void TerminalScreen::sendHeld() {
  if (busy_ || handedBack_) return;
  flush();
}

// The other output starts where the cursor is placed now, or, while earlier
// other output is still on its way, where that leaves it. The region is set
// before it: the terminal homes its cursor then, unless it is to stay.
void TerminalScreen::beforeOtherOutput(int row, int column) {
  if (!options_.besideOtherOutput || handedBack_) return;
  noticeResume();
  if (windowHasRegion() && (regionTop_ != 1 || regionBottom_ != options_.rows - 1)) {
    if (cursorHeld_) out_ += resets::kKeepCursor;
    setRegion(1, options_.rows - 1);
    if (cursorHeld_) out_ += resets::kPutCursorBack;
  }
  setCursor(row, column, wantShape_);
  flush();
  // Written on by the other output from here: what the cells show, and where
  // the cursor stands, is known again only from the terminal.
  forgetCells();
  cursorRow_ = cursorColumn_ = 0;
  otherOutput_ = true;
  cursorHeld_ = true;
}

void TerminalScreen::followOtherOutput(int* row, int* column) {
  if (!otherOutput_ || handedBack_) return;
  const BusyWhile busy(busy_);
  noticeResume();
  otherOutput_ = false;
  cursorHeld_ = false;
  // Asked only once the terminal has everything before the question.
  send();
  if (probe_ == nullptr || !out_.empty()) return;
  int r = std::clamp(*row, 1, options_.rows);
  int c = std::clamp(*column, 1, options_.columns);
  if (probe_->followOtherOutput(&r, &c)) {
    *row = r;
    *column = c;
  }
}

void TerminalScreen::handBack(int row, int column) {
  if (handedBack_) return;
  noticeResume();
  if (regionTop_ != 0) {
    // Where other output is still on its way, the cursor stays where it
    // leaves it: the shell's prompt follows it there.
    if (cursorHeld_) {
      out_ += resets::kKeepCursor;
      out_ += resets::kScrollRegion;
      out_ += resets::kPutCursorBack;
    } else {
      out_ += resets::kScrollRegion;
      cursorRow_ = cursorColumn_ = 0;
    }
    regionTop_ = regionBottom_ = 0;
    if (control_) control_->noteScrollRegion(false);
  }
  out_ += resets::kAttributes;
  attribute_ = kDefaultAttribute;
  if (style_ > 0) out_ += resets::kCursorStyle;
  out_ += resets::kCursorShown;
  if (!cursorHeld_) moveTo(std::clamp(row, 1, options_.rows), std::clamp(column, 1, options_.columns));
  send();
  handedBack_ = true;
  if (control_) control_->leaveRawMode();
}

}  // namespace zolf::host
