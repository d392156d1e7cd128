#pragma once
/// The PC text screen on a terminal that takes no control sequences (TERM
/// dumb, unset or empty: an editor's shell buffer, a log of the session): it
/// is drawn as on a printing terminal. Nothing but glyphs, CR, LF, BS and BEL
/// is ever sent. The print head moves forward along a row by printing what
/// the cells hold, back by BS (to column 1 by CR), and down by CR LF; it
/// never moves up, so output for a row above the head is dropped. A scroll
/// moves the rows of the model up and the head with them, so that the next
/// output on the bottom row starts a new line. Attributes, cursor shapes
/// and the cursor's visibility have no counterpart and are ignored.
///
/// After a stop and continue the shell has printed below what the program
/// printed: the head's line is no longer the terminal's. The change is
/// reported to the console (takeDisplayChange, with no cursor position), which
/// prints the line it is on again from a new line.

#include <cstdint>
#include <string>
#include <vector>

#include "ports/run_loop.h"
#include "posix/terminal/output_sink.h"
#include "ports/screen.h"
#include "posix/terminal/terminal_control.h"

namespace zolf::host {

class PrintingScreen final : public Screen, public HeldOutput {
 public:
  /// sink and control must outlive the screen; control may be null.
  /// lfAddsCr: the terminal's output translation turns LF into CR LF
  /// itself, so a line end is sent as LF alone.
  PrintingScreen(int columns, int rows, bool utf8, bool lfAddsCr, OutputSink* sink, TerminalControl* control);

  bool present() const override { return true; }
  bool movesCursor() const override { return false; }
  int columns() const override { return columns_; }
  int rows() const override { return rows_; }
  /// The last row of the window, column 1: the first line end of the
  /// program then starts a new line.
  void startPosition(int* row, int* column) const override;
  void putCells(int row, int column, const uint8_t* bytes, int count, uint8_t attribute) override;
  void scrollUp(int top, int bottom, uint8_t fill) override;
  void clearRow(int row, uint8_t attribute) override;
  void setCursor(int row, int column, CursorShape shape) override;
  void bell() override;
  void flush() override;
  void handBack(int row, int column) override;
  bool takeDisplayChange(int* row, int* column) override;
  bool takeResumed() override;
  /// Before a wait: what is printed goes out.
  void sendHeld() override { flush(); }

 private:
  void noticeResume();
  uint8_t& cell(int row, int column) { return cells_[(row - 1) * columns_ + (column - 1)]; }
  /// Moves the head to (row, column); false when that is above it.
  bool moveHead(int row, int column);

  int columns_;
  int rows_;
  bool utf8_;
  const char* lineEnd_;
  OutputSink* sink_;
  TerminalControl* control_;
  std::vector<uint8_t> cells_;  // what the model holds, blanks where nothing was drawn
  std::string out_;
  int headRow_;
  int headColumn_ = 1;
  int wantRow_ = 0;
  int wantColumn_ = 0;
  bool handedBack_ = false;
  bool resumedSinceChange_ = false;  // a stop and continue not yet taken as a change
  bool resumedSinceLook_ = false;    // nor asked about
};

}  // namespace zolf::host
