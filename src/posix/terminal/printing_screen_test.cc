#include "posix/terminal/printing_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace zolf::host {
namespace {

class Collected : public OutputSink {
 public:
  void write(std::string_view bytes) override { bytes_ += bytes; }
  std::string take() { return std::exchange(bytes_, std::string()); }

 private:
  std::string bytes_;
};

const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

class PrintingScreenTest : public ::testing::Test {
 protected:
  std::string flushed() {
    screen_.flush();
    return sink_.take();
  }
  Collected sink_;
  PrintingScreen screen_{10, 5, true, false, &sink_, nullptr};
};

TEST_F(PrintingScreenTest, ForwardByPrintingBackByBsOrCrDownByCrLfNeverUp) {
  int row, column;
  screen_.startPosition(&row, &column);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(column, 1);
  screen_.putCells(4, 1, bytes("abcd"), 4, 0x07);
  EXPECT_EQ(flushed(), "abcd");
  screen_.putCells(4, 3, bytes(" "), 1, 0x07);  // an erased byte
  screen_.setCursor(4, 3, CursorShape::kNormal);
  EXPECT_EQ(flushed(), "\b\b \b");
  screen_.putCells(4, 6, bytes("x"), 1, 0x17);  // forward: what the cells hold is printed again
  screen_.setCursor(4, 7, CursorShape::kNormal);
  EXPECT_EQ(flushed(), " d x");
  screen_.setCursor(4, 1, CursorShape::kHidden);
  EXPECT_EQ(flushed(), "\r");
  screen_.scrollUp(1, 4, 0x07);  // the head moves up with the rows
  screen_.putCells(4, 1, bytes("next"), 4, 0x07);
  screen_.setCursor(4, 5, CursorShape::kNormal);
  EXPECT_EQ(flushed(), "\r\nnext");
  screen_.putCells(2, 1, bytes("up"), 2, 0x07);  // above the head: dropped
  screen_.bell();
  EXPECT_EQ(flushed(), "\a");
}

TEST_F(PrintingScreenTest, TheLastColumnEndsTheLineAndNoEscapeIsEverSent) {
  screen_.putCells(4, 1, bytes("0123456789"), 10, 0x07);
  screen_.putCells(5, 1, bytes("\x1b[2J"), 4, 0x70);
  screen_.clearRow(5, 0x07);
  screen_.handBack(5, 5);
  const std::string sent = sink_.take();
  EXPECT_EQ(sent, "0123456789\r\n\u2190[2J");
  EXPECT_EQ(sent.find('\x1b'), std::string::npos);
}

// A line that fills the bottom row of the window leaves the head on the row
// after it; the scroll of the line end that follows brings that row up, and
// printing goes on there, with one line end between, however many rows follow.
TEST_F(PrintingScreenTest, AFullBottomRowScrollsAndPrintingGoesOn) {
  for (const char* row : {"0123456789", "abcdefghij", "klmnopqrst"}) {
    screen_.putCells(4, 1, bytes(row), 10, 0x07);
    screen_.scrollUp(1, 4, 0x07);
  }
  screen_.putCells(4, 1, bytes("end"), 3, 0x07);
  EXPECT_EQ(flushed(), "0123456789\r\nabcdefghij\r\nklmnopqrst\r\nend");
}

// On a window of one row every line end scrolls it: an empty line is one
// more line end, never a line lost.
TEST(PrintingScreenOneRow, EmptyLinesAreKept) {
  Collected sink;
  PrintingScreen screen(10, 1, true, false, &sink, nullptr);
  screen.putCells(1, 1, bytes("a"), 1, 0x07);
  screen.scrollUp(1, 1, 0x07);
  screen.scrollUp(1, 1, 0x07);
  screen.putCells(1, 1, bytes("b"), 1, 0x07);
  screen.flush();
  EXPECT_EQ(sink.take(), "a\r\n\r\nb");
}

TEST(PrintingScreenLineEnd, LfAloneWhereTheTerminalAddsTheCr) {
  Collected sink;
  PrintingScreen screen(10, 5, false, true, &sink, nullptr);
  screen.putCells(4, 1, bytes("a"), 1, 0x07);
  screen.putCells(5, 1, bytes("b"), 1, 0x07);
  screen.flush();
  EXPECT_EQ(sink.take(), "a\nb");
}

}  // namespace
}  // namespace zolf::host
