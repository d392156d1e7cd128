#pragma once
/// The model of the text screen that the console and the console device CON
/// share, kept here as the PC's video BIOS keeps it for both: the size, the
/// text window, the output position, the attributes of new text and of blank
/// rows, whether the screen is in use and whether a scroll waits for the
/// first action; and the rules that draw on the screen from it: a glyph, the
/// line end that scrolls the window, and the teletype of CON and of direct
/// console output. Beside a screen that shows another writer's output too
/// (Screen::showsOtherOutput), the output position follows that output as
/// the terminal does, and is set right by the terminal before the next
/// drawing.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ports/screen.h"

namespace zolf::host {

struct ScreenState {
  int columns = 80;
  int rows = 25;
  int windowBottom = 24;  ///< the window is rows 1 to windowBottom
  int row = 1;            ///< the output position, from 1
  int column = 1;         ///< from 1; columns + 1 after the last column was written
  uint8_t textAttribute = 0x07;
  uint8_t fillAttribute = 0x07;
  bool inUse = false;
  bool scrollPending = false;
};

class ScreenModel {
 public:
  explicit ScreenModel(Screen& screen) : screen_(screen) {}
  ScreenModel(const ScreenModel&) = delete;
  ScreenModel& operator=(const ScreenModel&) = delete;

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  ScreenState& state() { return state_; }
  const ScreenState& state() const { return state_; }

  /// The size as the screen has it now: the window is every row but the
  /// last, which is kept for the key line; a screen of one row has no key
  /// line and its window is that row.
  void takeSize();
  /// Before every action on the screen: other output since the last one is
  /// followed (followOtherOutput), the screen is in use from the first on,
  /// and a scroll left pending (at start, or when the cursor was found on
  /// the last row) is made.
  void firstAction();
  /// The byte's glyph at the output position, the line ended first when the
  /// last column was written.
  void drawGlyph(uint8_t byte);
  /// count blanks from the output position on, as drawGlyph draws them
  /// (wrapping at the right margin), each row's run erased in one step.
  void drawBlanks(int count);
  /// Column 1 of the next row; on the last row of the window (or the key
  /// line's row) the window scrolls instead.
  void lineEnd();
  /// Bytes about to reach the terminal by another route (standard output,
  /// whose reader may show them on this screen): on a screen that shows such
  /// output, the screen is told first, and the output position moves as the
  /// terminal moves its cursor for them.
  void otherOutput(std::string_view bytes);
  /// After other output: the output position is where the terminal says
  /// its cursor stands, once that output has been delivered. Nothing
  /// happens when none came since the last call.
  void followOtherOutput();
  /// The teletype rules of the PC screen: bell, CR, LF and backspace act;
  /// every other byte is drawn as its glyph.
  void teletype(uint8_t byte);
  /// The driver of the console device CON: the bytes written to it by the
  /// teletype rules, whatever the redirection, and shown at once, the cursor
  /// hidden at the output position.
  void conOutput(const uint8_t* bytes, size_t size);
  /// Hides the cursor at the output position.
  void hideCursor();

 private:
  /// The output position moved as a terminal moves its cursor for a byte
  /// that another writer shows on it.
  void passOver(uint8_t byte);
  /// One row down in the same column, the window scrolling at its last row
  /// (as the terminal scrolls it, so nothing is drawn).
  void downOneRow();

  Screen& screen_;
  ScreenState state_;
  bool otherOutputShown_ = false;  ///< other output came since the model last followed it
};

}  // namespace zolf::host
