#pragma once
/// The console: everything written through the console output path (to the
/// screen, or to standard output when it is redirected, and to the printer
/// while printer echo is on), direct console output, the bell, the cursor and
/// the function-key line. It draws through the screen model that it shares
/// with the console device CON (ports/screen_model.h) and keeps beside it the
/// colours last set, the key line and the column reached on redirected
/// standard output.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/printer_echo.h"
#include "files/text_console.h"
#include "ports/dos.h"
#include "ports/screen.h"
#include "ports/screen_model.h"
#include "shared/run_state.h"

namespace zolf::console {

class Console final : public files::TextConsole {
 public:
  Console(host::Dos& dos, host::ScreenModel& screen, RunState& run);

  /// Fills the screen model from the display at start.
  void setUp();
  /// The colour set-up: a count of argument words, then per argument a zero
  /// word (absent) or a non-zero word and the value; error 5 on a bad one.
  void setScreenColours(std::span<const uint16_t> words);

  void putChar(uint8_t byte) override;  ///< the console output path
  void screenPutChar(uint8_t byte);     ///< the screen only
  void putText(std::string_view text) override;
  void lineEnd() override;
  /// The line end on the screen only.
  void screenLineEnd();
  /// count blanks on the screen only, from the cursor position on.
  void screenBlanks(int count);
  void printItem(std::string_view text) override;
  /// The text of a message-table entry through the console output path.
  void message(uint16_t code);
  void soundBell();
  void directOut(uint8_t byte) override;
  void directOut(std::string_view text);
  /// The finished answer of the line editor: through the console output path
  /// when standard output is redirected, else to the printer while printer
  /// echo is on (the screen already shows it).
  void echoAnswer(std::string_view text);

  /// Steps the cursor position one back; false when it stands in column 1 of
  /// the top row and cannot.
  bool screenCursorBack();
  void showEditCursor(bool insert);
  void hideCursor();
  void toggleKeyLine();
  /// Draws the last row again as the program keeps it: the key line when it
  /// is shown, else blank (a window of one row has no such row).
  void restoreKeyLineRow();
  /// Sends what changed to the display, the cursor hidden at the output
  /// position, and what is gathered for standard output.
  void flush();
  /// Sends what is gathered for standard output only; false when standard
  /// output did not take all of it.
  bool flushStdout() { return sendOutput() == files::OutputSent::kAll; }
  /// The same, saying what became of the bytes: sending stops at the first
  /// write that fails or falls short, and what was left of them is dropped.
  files::OutputSent sendOutput() override;
  /// The same when anything is gathered: one test when nothing is.
  void flushStdoutIfPending() {
    if (!stdoutPending_.empty()) flushStdout();
  }
  /// Whether the screen has stopped taking output (see
  /// host::Screen::outputDropped): nothing drawn now can be seen.
  bool outputDropped() const { return screen_.outputDropped(); }
  /// Gives the screen back at the end of the run.
  void handBack();
  /// Takes a change of the display made under the program (a new window
  /// size, a stop and continue): the screen's size, the window and the output
  /// position are those of the terminal now, and a shown key line is drawn
  /// again on the new last row. Every output through the console path does
  /// this first; the line editor does it between keys.
  void followDisplay();
  /// What is gathered for standard output is sent, and where a reader shows
  /// it on the screen, the output position is where that leaves the cursor.
  void followOtherOutput() {
    flushStdout();
    model_.followOtherOutput();
  }
  /// Whether the program was stopped and continued since the last call.
  bool takeResumed() { return screen_.takeResumed(); }
  /// Counts the changes taken by followDisplay.
  unsigned displayGeneration() const { return displayGeneration_; }

  int column() const override { return state_.column - 1; }
  int width() const override { return state_.columns; }
  const host::ScreenState& state() const { return state_; }
  /// With standard output redirected: the column reached there, from 1.
  int outputColumn() const { return outputColumn_; }
  bool screenPresent() const { return screen_.present(); }
  /// Whether the screen's cursor can be moved over what it shows.
  bool cursorMoves() const { return screen_.movesCursor(); }
  /// Closes the printer of printer echo, at the end of the run; nothing is
  /// echoed after it.
  void closePrinter() { printer_.close(); }

 private:
  void drawKeyLine();
  void sendLine();
  void putRedirected(std::string_view text);
  void writeStdout(const char* bytes, uint16_t size);

  host::Dos& dos_;
  host::ScreenModel& model_;
  host::Screen& screen_;
  host::ScreenState& state_;
  RunState& run_;
  /// The last values given to the colour set-up.
  int foreground_ = 7;
  int background_ = 0;
  int border_ = 0;
  bool keyLineShown_ = false;
  int outputColumn_ = 1;  ///< with standard output redirected: the column reached there
  PrinterEcho printer_;  ///< where console output is echoed while printer echo is on
  std::string stdoutPending_;
  unsigned displayGeneration_ = 0;
};

}  // namespace zolf::console
