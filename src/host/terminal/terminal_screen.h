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
/// Blanks to the end of a row in the default attribute are sent as one EL
/// (ESC [ K) when that is shorter.
///
/// Escape sequences: CUP (ESC [ r ; c H), EL (ESC [ K), DECSTBM (ESC [ t ; b r, and ESC [ r
/// to reset), SGR (sgr.h), DECTCEM (ESC [ ? 25 l / h), DECSCUSR (ESC [ 3 SP q
/// blinking underline for the normal cursor, ESC [ 1 SP q blinking block for
/// the insert cursor, ESC [ 0 SP q the terminal's default), BEL, LF.
///
/// Relative (standard output is not the terminal, and what goes there may
/// be shown on it by its reader): the cursor moves only relative to where it
/// stands, never to a place on the screen, so that the line is drawn where
/// the terminal's cursor is and nothing already on the terminal is drawn
/// over: along a row by BS, CUF and CUB (never CR), up by CUU, down by CR LF,
/// which scrolls at the terminal's bottom; no scroll region is set, and rows
/// brought in by a scroll are unknown rather than cleared.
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

#include "host/terminal/display_probe.h"
#include "host/terminal/output_sink.h"
#include "host/screen.h"
#include "host/terminal/terminal_control.h"

namespace zolf::host {

class TerminalScreen final : public Screen {
 public:
  struct Options {
    int columns = 80;
    int rows = 25;
    int startRow = 1;     ///< where the cursor stood at start (1-based)
    int startColumn = 1;
    bool utf8 = true;     ///< glyphs in UTF-8, else ASCII stand-ins
    bool relative = false;  ///< moves relative to the cursor only (see above)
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
  void setCursor(int row, int column, CursorShape shape) override;
  void bell() override;
  void flush() override;
  void lineEnded() override;
  bool takeDisplayChange(int* row, int* column) override;
  bool takeResumed() override;
  bool reachesEveryRow() const override { return !options_.relative; }
  void beforeOtherOutput(int row, int column) override;
  void handBack(int row, int column) override;
  bool outputDropped() const override;

  static constexpr int kNormalCursorStyle = 3;  // blinking underline
  static constexpr int kInsertCursorStyle = 1;  // blinking block

 private:
  struct Cell {
    uint8_t byte = 0;
    uint8_t attribute = 0;
    bool known = false;
  };

  Cell& cell(int row, int column) { return cells_[(row - 1) * options_.columns + (column - 1)]; }
  void noticeResume();
  void forgetCells();
  void hideAtHead();
  /// drawAttribute: the attribute of what is drawn next, -1 for a plain move.
  void moveTo(int row, int column, int drawAttribute = -1);
  void moveRelative(int row, int column);
  /// Relative: where the cursor is taken to stand once nothing is known.
  void adoptPosition(int row, int column);
  bool redrawGap(int row, int column, int attribute);
  void useAttribute(uint8_t attribute);
  void setRegion(int top, int bottom);
  void applyCursor();
  void send();

  Options options_;
  OutputSink* sink_;
  TerminalControl* control_;
  DisplayProbe* probe_;
  std::vector<Cell> cells_;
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
  bool wrapPending_ = false;       // relative: the last column written, the cursor held there
  bool resumedSinceLook_ = false;  // a stop and continue not yet asked about

  static constexpr int kRegionUnknown = -1;
};

}  // namespace zolf::host
