#pragma once
/// The PC text screen drawn on a terminal. It keeps a model of the cells it
/// has drawn and of the terminal's state (cursor position and visibility,
/// cursor style, attributes, scroll region) and sends only what changes,
/// gathered into one write per flush. Cells it never drew are unknown and are
/// drawn whenever they are written. The screen is never cleared: scrolling
/// sets a scroll region over the scrolled rows and feeds a line at its bottom,
/// so rows outside it keep what they show.
///
/// Along a row the cursor moves by CR, BS, CUF (ESC [ n C) or CUB (ESC [ n D),
/// and a few cells that already show the right thing are written again when
/// that is shorter than moving over them. The cursor is hidden at the head of
/// a batch only when the batch leaves it hidden.
///
/// Blanks to the end of a row in the default attribute are erased by EL,
/// never written, and so is a run of blanks the program erases (eraseCells:
/// EL to the end of the row, else ECH, ESC [ n X): a terminal that rewraps
/// its rows at a new width then has no written blanks to wrap.
///
/// Escape sequences: CUP (ESC [ r ; c H), EL (ESC [ K), ECH (ESC [ n X),
/// DECSTBM (ESC [ t ; b r, and ESC [ r to reset; between DECSC and DECRC,
/// ESC 7 and ESC 8, where the cursor is to stay), SGR (sgr.h), DECTCEM
/// (ESC [ ? 25 l / h), DECSCUSR (ESC [ 3 SP q blinking underline for the
/// normal cursor, ESC [ 1 SP q blinking block for the insert cursor,
/// ESC [ 0 SP q the terminal's default), BEL, LF.
///
/// Beside other output (standard output is not the terminal, and its
/// reader may show what goes there on the terminal too): the scroll region
/// is set before that output, so that its line ends scroll the window only
/// and the last row stays as it was. From then on nothing is known of the
/// cells or of the cursor, which the screen does not move until the program
/// draws again; then the terminal is asked where that output left its
/// cursor (DisplayProbe::followOtherOutput).
///
/// After the last column of a row is written the cursor's place is not
/// taken to be known (terminals differ there): the next move names it.
///
/// Lines of output go out in batches of a few kilobytes, or when they have
/// been held for a few milliseconds: a copy drawn line by line runs no
/// further ahead of a slow terminal than that (and what the terminal itself
/// holds), while a fast one gets it in a few writes.
///
/// What the terminal does not take of a batch (a break came while it
/// waited for a slow terminal) goes first with the next one.
///
/// A window of one row has no scroll region: its scroll clears the row.
/// After a change of the display (a new size, a stop and continue) every
/// cell is unknown, and so is the scroll region, which the terminal may have
/// reset: it is set again before the next scroll and reset at the hand-back.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ports/run_loop.h"
#include "posix/terminal/display_probe.h"
#include "posix/terminal/output_sink.h"
#include "ports/screen.h"
#include "posix/terminal/terminal_control.h"

namespace zolf::host {

class TerminalScreen final : public Screen, public HeldOutput {
 public:
  struct Options {
    int columns = 80;
    int rows = 25;
    int startRow = 1;     ///< where the cursor stood at start (1-based)
    int startColumn = 1;
    bool utf8 = true;     ///< glyphs in UTF-8, else ASCII stand-ins
    bool besideOtherOutput = false;  ///< another writer's output is shown on it too (see above)
  };

  /// sink, control and probe must outlive the screen; control and probe may
  /// be null (without a probe the display is taken not to change).
  TerminalScreen(Options options, OutputSink* sink, TerminalControl* control, DisplayProbe* probe = nullptr);

  bool present() const override { return true; }
  int columns() const override { return options_.columns; }
  int rows() const override { return options_.rows; }
  void startPosition(int* row, int* column) const override;
  void putCells(int row, int column, const uint8_t* bytes, int count, uint8_t attribute) override;
  void scrollUp(int top, int bottom, uint8_t fill) override;
  void clearRow(int row, uint8_t attribute) override;
  void eraseCells(int row, int column, int count, uint8_t attribute) override;
  void setCursor(int row, int column, CursorShape shape) override;
  void bell() override;
  void flush() override;
  void lineEnded() override;
  bool takeDisplayChange(int* row, int* column) override;
  bool takeResumed() override;
  bool reachesEveryRow() const override { return !options_.besideOtherOutput; }
  bool showsOtherOutput() const override { return options_.besideOtherOutput; }
  void beforeOtherOutput(int row, int column) override;
  void followOtherOutput(int* row, int* column) override;
  void handBack(int row, int column) override;
  bool outputDropped() const override;
  /// Before a wait: what is drawn is sent, unless the screen is itself in
  /// the middle of sending or of asking the terminal.
  void sendHeld() override;

  static constexpr int kNormalCursorStyle = 3;  // blinking underline
  static constexpr int kInsertCursorStyle = 1;  // blinking block

 private:
  struct Cell {
    uint8_t byte = 0;
    uint8_t attribute = 0;
    bool known = false;
  };

  /// The cells of a row, from column 1.
  Cell* rowCells(int row) { return cells_.data() + rowStart_[static_cast<size_t>(row - 1)]; }
  Cell& cell(int row, int column) { return rowCells(row)[column - 1]; }
  void noticeResume();
  void forgetCells();
  void hideAtHead();
  /// drawAttribute: the attribute of what is drawn next, -1 for a plain move.
  void moveTo(int row, int column, int drawAttribute = -1);
  bool redrawGap(int row, int column, int attribute);
  /// Blanks from column to last on row, known to be changed, erased.
  void erase(int row, int column, int last, uint8_t attribute);
  /// The program draws: what else wrote on the terminal is behind it.
  void drawingAgain() {
    otherOutput_ = false;
    cursorHeld_ = false;
  }
  void useAttribute(uint8_t attribute);
  void setRegion(int top, int bottom);
  /// Whether the window (every row but the last) can be a scroll region.
  bool windowHasRegion() const;
  void applyCursor();
  void send();

  Options options_;
  OutputSink* sink_;
  TerminalControl* control_;
  DisplayProbe* probe_;
  std::vector<Cell> cells_;
  // Where each row's cells start in cells_: a scroll moves the rows' places,
  // not their cells.
  std::vector<size_t> rowStart_;
  std::vector<Cell> blankRow_;  // a row of blanks in the default attribute, copied into a row fed in
  std::string out_;
  size_t held_ = 0;  // bytes at the head of out_ that an earlier send left over
  std::chrono::steady_clock::time_point lastSend_{};

  // What the terminal shows now, as far as known (0 or -1: not known).
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  int attribute_ = -1;
  int visible_ = -1;       // 1 shown, 0 hidden
  int style_ = -1;         // DECSCUSR number last sent
  int regionTop_ = 0;      // 0: no region set by us; kRegionUnknown after a change
  int regionBottom_ = 0;

  // What the program asked for.
  int wantRow_ = 0;
  int wantColumn_ = 0;
  CursorShape wantShape_ = CursorShape::kHidden;

  bool handedBack_ = false;
  bool resumedSinceLook_ = false;  // a stop and continue not yet asked about
  bool otherOutput_ = false;       // other output is on its way: the terminal is asked where it leaves the cursor
  bool cursorHeld_ = false;        // the cursor stands where something else left it: it is not moved
  bool busy_ = false;              // sending, or asking the terminal: a wait sends nothing more

  static constexpr int kRegionUnknown = -1;
};

}  // namespace zolf::host
