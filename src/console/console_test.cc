// The console output path on a screen that keeps its cells (80 by 25, the
// window rows 1 to 24) and on redirected standard output: where the bytes
// land, when a row wraps, what scrolls, and where an item that would not fit
// begins.
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/ascii.h"
#include "testing/fake_dos.h"
#include "testing/fake_screen.h"

namespace zolf::console {
namespace {

constexpr int kColumns = 80;
constexpr int kWindowBottom = 24;
constexpr int kKeyLineRow = 25;

struct OnScreen : ::testing::Test {
  host::FakeDos dos;
  host::FakeScreen screen;
  host::ScreenModel model{screen};
  RunState run;
  Console console{dos, model, run};

  void SetUp() override { console.setUp(); }
  /// A row as it shows, without the blanks at its end.
  std::string row(int r) const {
    std::string text(reinterpret_cast<const char*>(screen.cells[r - 1]), kColumns);
    for (char& c : text)
      if (c == '\0') c = ' ';
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  void at(int row, int column) const {
    EXPECT_EQ(console.state().row, row);
    EXPECT_EQ(console.state().column, column);
  }
};

TEST_F(OnScreen, AFullRowWrapsAtTheNextByteNotBefore) {
  console.putText(std::string(kColumns, 'a'));
  at(1, kColumns + 1);  // past the last column: nothing moved to row 2 yet
  EXPECT_EQ(row(2), "");
  console.putChar('b');
  at(2, 2);
  EXPECT_EQ(row(1), std::string(kColumns, 'a'));
  EXPECT_EQ(row(2), "b");
  // A line end in the pending column makes one new row, not two.
  console.putText(std::string(kColumns - 1, 'c'));
  console.lineEnd();
  at(3, 1);
  std::string expected(kColumns, 'c');
  expected[0] = 'b';
  EXPECT_EQ(row(2), expected);
  EXPECT_EQ(row(3), "");
}

TEST_F(OnScreen, LineEndsAtTheBottomScrollTheWindowAndLeaveTheKeyLine) {
  console.toggleKeyLine();
  const std::string keyLine = row(kKeyLineRow);
  ASSERT_EQ(keyLine.substr(0, 9), "1       2");
  for (int line = 1; line <= 30; ++line) {
    console.putText("line " + std::to_string(line));
    console.lineEnd();
  }
  at(kWindowBottom, 1);
  EXPECT_EQ(row(1), "line 8");
  EXPECT_EQ(row(kWindowBottom - 1), "line 30");
  EXPECT_EQ(row(kWindowBottom), "") << "the new row is blank";
  EXPECT_EQ(row(kKeyLineRow), keyLine) << "the key line stays below the window";
  // Text that wraps on the bottom row scrolls the window as well.
  console.putText(std::string(kColumns + 3, 'w'));
  at(kWindowBottom, 4);
  EXPECT_EQ(row(kWindowBottom - 1), std::string(kColumns, 'w'));
  EXPECT_EQ(row(kWindowBottom), "www");
  EXPECT_EQ(row(kKeyLineRow), keyLine);
}

TEST_F(OnScreen, AnItemThatWouldNotFitOnTheRestOfTheRowBeginsANewOne) {
  const struct {
    int before;  // bytes on the row before the item
    size_t length;
    int row, column;  // where the item ends
  } cases[] = {
      {0, 100, 2, 21},                 // at column 1 nothing is gained by a new row: it wraps
      {70, 10, 1, 81},                 // fits to the last column
      {70, 11, 2, 12},                 // one byte too many: a new row first
      {kColumns, 1, 2, 2},             // in the pending column every item starts a row
      {kColumns, 0, 1, kColumns + 1},  // an empty item stays
  };
  for (const auto& c : cases) {
    host::ScreenModel freshModel{screen};
    Console fresh{dos, freshModel, run};
    fresh.setUp();
    fresh.putText(std::string(static_cast<size_t>(c.before), 'x'));
    fresh.printItem(std::string(c.length, 'i'));
    EXPECT_EQ(fresh.state().row, c.row) << c.before << " then " << c.length;
    EXPECT_EQ(fresh.state().column, c.column) << c.before << " then " << c.length;
  }
}

TEST_F(OnScreen, PrinterEchoTakesTheConsolePathButNotTheScreenAlone) {
  dos.addDevice(PrinterEcho::kPrinterPath);
  console.putText("one");
  run.printerEcho = true;
  console.putText("two\r");
  console.screenPutChar('s');  // the editor's own drawing
  console.directOut('d');      // reports and the bell
  run.printerEcho = false;
  console.putText("three");
  console.closePrinter();
  EXPECT_EQ(dos.contents(PrinterEcho::kPrinterPath), "two\r\n");  // CR as the printer takes it
  EXPECT_EQ(row(1), "onetwo");
  EXPECT_EQ(row(2), "sdthree");
}

TEST_F(OnScreen, WhatIsWrittenToConGoesOnFromTheConsolesOutputPositionAndBack) {
  // CON draws through the screen model the console draws through: one
  // output position, one window.
  console.putText("ab");
  const uint8_t con[] = {'c', 'd', ascii::kCr, ascii::kLf, 'x'};
  model.conOutput(con, sizeof con);
  EXPECT_EQ(screen.cursorShape, host::CursorShape::kHidden);
  at(2, 2);
  console.putText("y");
  EXPECT_EQ(row(1), "abcd");
  EXPECT_EQ(row(2), "xy");
  at(2, 3);
}

// With standard output redirected the bytes go there, each line end as CR
// LF, and the column reached there decides where an item begins.
struct Redirected : ::testing::Test {
  host::FakeDos dos;
  host::FakeScreen screen;
  host::ScreenModel model{screen};
  RunState run;
  Console console{dos, model, run};

  void SetUp() override {
    run.stdoutRedirected = true;
    dos.addFile("C:\\OUT");
    dos.attach(host::kStdOut, "C:\\OUT");
    console.setUp();
  }
  std::string out() {
    console.flush();
    return dos.contents("C:\\OUT");
  }
};

TEST_F(Redirected, TheColumnCountsWhatWasWrittenThere) {
  const struct {
    std::string text;
    std::string bytes;
    int column;
  } cases[] = {
      {"abc", "abc", 4},
      {"abc\r", "abc\r\n", 1},
      {"abc\n", "abc\r\n", 1},
      {"ab\x0B", "ab\x0B", 1},  // vertical tab and form feed start the column again
      {"ab\x0C", "ab\x0C", 1},
      {"a\x01", "a\x01", 3},    // other control bytes count like characters
      {"ab\x0B" "cd", "ab\x0B" "cd", 3},      // counted again after them
      {"ab\r\ncd", "ab\r\n\r\ncd", 3},  // each line end byte is a line end
      {std::string(254, 'z') + "\x0C" + std::string(300, 'y'),
       std::string(254, 'z') + "\x0C" + std::string(300, 'y'), 255},
      {std::string(300, 'z'), std::string(300, 'z'), 255},  // the column stops at 255
  };
  int file = 0;
  for (const auto& c : cases) {
    const std::string path = "C:\\OUT" + std::to_string(++file);
    dos.addFile(path);
    dos.attach(host::kStdOut, path);
    host::ScreenModel freshModel{screen};
    Console fresh{dos, freshModel, run};
    fresh.setUp();
    fresh.putText(c.text);
    fresh.flush();
    EXPECT_EQ(dos.contents(path), c.bytes) << c.text;
    EXPECT_EQ(fresh.outputColumn(), c.column) << c.text;
  }
}

TEST_F(Redirected, TheFlushSaysWhetherStandardOutputTookEverything) {
  // (room left in standard output, bytes gathered, whether all were taken)
  const struct {
    size_t room;
    std::string text;
    bool taken;
  } cases[] = {
      {100, "*Break*", true},
      {7, "*Break*", true},
      {6, "*Break*", false},
      {0, "*Break*", false},
      {0, "", true},  // nothing to send
  };
  int file = 0;
  for (const auto& c : cases) {
    const std::string path = "C:\\FULL" + std::to_string(++file);
    dos.addFile(path).capacity = c.room;
    dos.attach(host::kStdOut, path);
    host::ScreenModel freshModel{screen};
    Console fresh{dos, freshModel, run};
    fresh.setUp();
    fresh.directOut(c.text);
    EXPECT_EQ(fresh.flushStdout(), c.taken) << c.room;
    EXPECT_TRUE(fresh.flushStdout()) << c.room << ": nothing is left to send";
  }
}

TEST_F(Redirected, AnItemThatWouldNotFitBeginsANewLineThereAndNothingIsDrawn) {
  console.putText(std::string(75, 'x'));
  console.printItem("123456");
  console.printItem("78");
  EXPECT_EQ(out(), std::string(75, 'x') + "\r\n12345678");
  EXPECT_EQ(console.outputColumn(), 9);
  for (int r = 1; r <= kKeyLineRow; ++r) EXPECT_EQ(screen.cells[r - 1][0], 0) << "row " << r;
}

// Beside a reader that shows redirected standard output on the screen: the
// output position follows that output as the terminal does, and the
// terminal's answer sets it right before the next drawing.
struct BesideAReader : OnScreen {
  void SetUp() override {
    screen.besideReader = true;
    run.stdoutRedirected = true;
    dos.addFile("C:\\OUT");
    dos.attach(host::kStdOut, "C:\\OUT");
    OnScreen::SetUp();
  }
};

TEST_F(BesideAReader, TheOutputPositionFollowsWhatTheReaderShows) {
  console.putText("ab");
  console.lineEnd();
  EXPECT_EQ(screen.otherFromRow, 1);
  EXPECT_EQ(screen.otherFromColumn, 1);
  at(2, 1);
  console.putText(std::string(kColumns + 3, 'x'));  // wraps at the margin
  console.putChar(ascii::kTab);
  console.putChar(ascii::kBell);
  console.flushStdout();
  at(3, 9);
  EXPECT_EQ(screen.follows, 0) << "nothing drawn yet: the terminal is not asked";
  console.screenPutChar('q');
  EXPECT_EQ(screen.follows, 1);
  EXPECT_EQ(screen.reckonedRow, 3);
  EXPECT_EQ(screen.reckonedColumn, 9);
  EXPECT_EQ(row(3).substr(8), "q");
  EXPECT_EQ(dos.contents("C:\\OUT"), "ab\r\n" + std::string(kColumns + 3, 'x') + "\t\a");
}

TEST_F(BesideAReader, LineEndsScrollAtTheWindowsBottomAndTheAnswerWins) {
  for (int i = 0; i < kWindowBottom + 3; ++i) console.lineEnd();
  at(kWindowBottom, 1);
  console.putText("Question? ");
  screen.answerRow = 7;  // the reader showed it elsewhere
  screen.answerColumn = 3;
  console.followOtherOutput();
  EXPECT_EQ(screen.reckonedRow, kWindowBottom);
  EXPECT_EQ(screen.reckonedColumn, 11);
  at(7, 3);
  screen.answerRow = kKeyLineRow;  // on the last row: the next drawing scrolls first
  screen.answerColumn = 1;
  console.putText("more");
  console.followOtherOutput();
  at(kWindowBottom, 1);
  EXPECT_TRUE(console.state().scrollPending);
  screen.cells[kWindowBottom - 1][0] = 'z';
  console.lineEnd();  // the scroll comes first, then the reader's line end
  EXPECT_FALSE(console.state().scrollPending);
  EXPECT_EQ(row(kWindowBottom - 1), "z");
  EXPECT_EQ(screen.otherFromRow, kWindowBottom);
  EXPECT_EQ(screen.otherFromColumn, 1);
}

TEST_F(OnScreen, BlanksAreErasedRowByRow) {
  console.putText(std::string(kColumns - 2, 'a'));
  console.screenBlanks(5);
  EXPECT_EQ(screen.erased, 5);
  at(2, 4);
  EXPECT_EQ(row(1), std::string(kColumns - 2, 'a'));
  EXPECT_EQ(row(2), "");
}

}  // namespace
}  // namespace zolf::console
