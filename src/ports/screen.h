#pragma once
/// The text screen of the PC, as the console and the console device CON see
/// it (through the model both share, screen_model.h): a grid of cells of a
/// byte and an attribute, a cursor that is hidden or shown in one of two
/// shapes, a window that scrolls, and a bell. The real implementation draws
/// on a terminal (posix/terminal/); NullScreen stands for no screen at all
/// (both standard streams redirected), where nothing is ever drawn.

#include <cstdint>
#include <string>

namespace zolf::host {

enum class CursorShape : uint8_t { kHidden, kNormal, kInsert };

class Screen {
 public:
  virtual ~Screen() = default;

  /// Whether there is a screen to draw on.
  virtual bool present() const = 0;
  /// Whether the cursor can be moved over what is shown (false on a
  /// printing terminal, which goes back only along its row and never up).
  virtual bool movesCursor() const { return true; }
  virtual int columns() const = 0;
  virtual int rows() const = 0;
  /// Where the cursor stood when the program started (1-based).
  virtual void startPosition(int* row, int* column) const = 0;

  /// Stores count bytes with one attribute into the cells from (row, column)
  /// on, all on that row. Bytes are code page 437 glyphs, control bytes too.
  virtual void putCells(int row, int column, const uint8_t* bytes, int count, uint8_t attribute) = 0;
  /// Scrolls rows top..bottom up by one; the new bottom row is blank in fill.
  virtual void scrollUp(int top, int bottom, uint8_t fill) = 0;
  /// Fills a whole row with blanks in an attribute.
  virtual void clearRow(int row, uint8_t attribute) = 0;
  /// Blanks count cells from (row, column) on, all on that row, in an
  /// attribute: what putCells of blanks shows. A terminal erases them
  /// rather than writing blanks into them.
  virtual void eraseCells(int row, int column, int count, uint8_t attribute) {
    const std::string blanks(static_cast<size_t>(count > 0 ? count : 0), ' ');
    putCells(row, column, reinterpret_cast<const uint8_t*>(blanks.data()), count, attribute);
  }
  /// Places the cursor and sets its shape (kHidden hides it, keeping the position).
  virtual void setCursor(int row, int column, CursorShape shape) = 0;
  /// Sounds the bell.
  virtual void bell() = 0;
  /// Sends everything changed since the last flush to the display.
  virtual void flush() = 0;
  /// A line of output has ended: what was drawn goes on its way to the
  /// display once enough of it is held, or it has been held for a while.
  virtual void lineEnded() { flush(); }
  /// Takes a change of the display made under the program since the last
  /// look (a new window size, a stop and continue): what was drawn is sent,
  /// the size is read again, nothing is known any more of what the cells
  /// show, and the terminal is asked where its cursor stands, given in *row
  /// and *column (0 when it does not say). False when nothing changed.
  virtual bool takeDisplayChange(int* row, int* column) { return false; }
  /// Whether the program was stopped and continued since the last call
  /// (the terminal given back and taken again meanwhile); clears the note.
  virtual bool takeResumed() { return false; }
  /// Whether the last row (the key line's) is drawn on; false where another
  /// writer shows its output on the screen too (showsOtherOutput).
  virtual bool reachesEveryRow() const { return true; }
  /// Whether output that reaches the terminal by another route is shown on
  /// this screen from where its cursor stands: standard output a pipe, a
  /// FIFO or a socket, whose reader may write what it reads on the same
  /// terminal. The screen model then follows that output (beforeOtherOutput,
  /// followOtherOutput). False where the screen is the program's own.
  virtual bool showsOtherOutput() const { return false; }
  /// Output is about to reach the terminal by another route: what is drawn is
  /// sent, with the cursor at (row, column), where that output starts, and
  /// its line ends scroll the window only. Nothing moves the cursor from
  /// then on until followOtherOutput.
  virtual void beforeOtherOutput(int row, int column) {}
  /// Before the program draws again after other output: waits, briefly and
  /// with a bound, until the other writer has delivered it, and sets (*row,
  /// *column), where the program reckons that output left the cursor
  /// (column columns + 1: the last column written), to where the terminal
  /// says its cursor stands, when it says otherwise.
  virtual void followOtherOutput(int* row, int* column) {}
  /// Whether the display has stopped taking output: it failed, or at the
  /// end of the run it took nothing within a short wait. What is drawn from
  /// then on is lost, so nothing may wait for an answer to it.
  virtual bool outputDropped() const { return false; }
  /// Gives the display back as it was found, the text on it staying; the
  /// cursor is left at (row, column).
  virtual void handBack(int row, int column) = 0;
};

/// No screen: every call does nothing.
class NullScreen final : public Screen {
 public:
  bool present() const override { return false; }
  int columns() const override { return 80; }
  int rows() const override { return 25; }
  void startPosition(int* row, int* column) const override { *row = 1; *column = 1; }
  void putCells(int, int, const uint8_t*, int, uint8_t) override {}
  void scrollUp(int, int, uint8_t) override {}
  void clearRow(int, uint8_t) override {}
  void setCursor(int, int, CursorShape) override {}
  void bell() override {}
  void flush() override {}
  void lineEnded() override {}
  void handBack(int, int) override {}
};

}  // namespace zolf::host
