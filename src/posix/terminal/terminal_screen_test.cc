#include "posix/terminal/terminal_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zolf::host {
namespace {

class RecordingSink : public OutputSink {
 public:
  void write(std::string_view bytes) override { writes.emplace_back(bytes); }
  // Everything written since the last call.
  std::string take() {
    std::string all;
    for (const std::string& w : writes) all += w;
    writes.clear();
    return all;
  }
  std::vector<std::string> writes;
};

class FakeControl : public TerminalControl {
 public:
  void noteScrollRegion(bool set) override { regionSet = set; }
  void noteCursorStyleChanged() override { styleChanged = true; }
  bool takeResumed() override { return std::exchange(resumed, false); }
  void leaveRawMode() override { ++leaves; }
  bool regionSet = false, styleChanged = false, resumed = false;
  int leaves = 0;
};

class TerminalScreenTest : public ::testing::Test {
 protected:
  TerminalScreenTest() : screen_({80, 25, 10, 1, true}, &sink_, &control_) {}

  void put(int row, int column, const std::string& text, uint8_t attribute = 0x07) {
    screen_.putCells(row, column, reinterpret_cast<const uint8_t*>(text.data()),
                     static_cast<int>(text.size()), attribute);
  }
  std::string flushed() {
    screen_.flush();
    return sink_.take();
  }

  RecordingSink sink_;
  FakeControl control_;
  TerminalScreen screen_;
};

TEST_F(TerminalScreenTest, FirstDrawHidesCursorPlacesAndSetsAttribute) {
  int row, column;
  screen_.startPosition(&row, &column);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(column, 1);
  put(10, 1, "Hi");
  EXPECT_TRUE(sink_.writes.empty()) << "nothing is sent before the flush";
  EXPECT_EQ(flushed(), "\033[?25l\033[10;1H\033[0mHi");
}

TEST_F(TerminalScreenTest, SameCellsAgainSendNothing) {
  put(3, 5, "hello");
  flushed();
  put(3, 5, "hello");
  screen_.flush();
  EXPECT_TRUE(sink_.writes.empty());
}

TEST_F(TerminalScreenTest, OnlyChangedCellsAreSent) {
  put(3, 5, "hello");
  flushed();
  put(3, 5, "help!");
  EXPECT_EQ(flushed(), "\b\bp!") << "short moves along the row";
  put(3, 5, "help!", 0x1F);  // the same bytes in another attribute
  EXPECT_EQ(flushed(), "\033[5D\033[0;97;44mhelp!");
  put(3, 1, "ab", 0x1F);
  EXPECT_EQ(flushed(), "\rab") << "to column 1";
}

TEST_F(TerminalScreenTest, FollowingCellsNeedNoCursorMove) {
  put(1, 1, "ab");
  flushed();
  put(1, 3, "cd");
  EXPECT_EQ(flushed(), "cd");
}

TEST_F(TerminalScreenTest, OneWritePerFlush) {
  put(1, 1, "a");
  put(2, 1, "b", 0x4E);
  screen_.bell();
  screen_.setCursor(2, 2, CursorShape::kNormal);
  screen_.flush();
  ASSERT_EQ(sink_.writes.size(), 1u);
  // A batch that ends with the cursor shown does not hide it first.
  EXPECT_EQ(sink_.writes[0], "\033[1;1H\033[0ma\033[2;1H\033[0;93;41mb\a\033[3 q\033[?25h");
}

TEST_F(TerminalScreenTest, ShortGapsAreWrittenAgainRatherThanJumped) {
  put(2, 1, "a b  c");
  flushed();
  put(2, 1, "x b  y");
  EXPECT_EQ(flushed(), "\rx b  y") << "a blank or a few glyphs cost less than a move";
  put(2, 1, "q b  yz");
  EXPECT_EQ(flushed(), "\rq\033[5Cz") << "five known cells: a move is shorter";
}

TEST_F(TerminalScreenTest, GlyphsInUtf8AndWrapAtTheMargin) {
  std::string bytes = {'\x01', '\x7F', '\xC9'};
  put(5, 78, bytes);
  put(5, 78, "xyz");  // changes only; the last column leaves the cursor unknown
  put(6, 1, "q");
  EXPECT_EQ(flushed(), "\033[?25l\033[5;78H\033[0m\xE2\x98\xBA\xE2\x8C\x82\xE2\x95\x94"
                       "\033[5;78Hxyz\033[6;1Hq");
  put(7, 80, "tail beyond the margin is dropped");
  EXPECT_EQ(flushed(), "\033[7;80Ht");
}

TEST(TerminalScreenAscii, StandInsWithoutUtf8) {
  RecordingSink sink;
  TerminalScreen screen({80, 25, 1, 1, false}, &sink, nullptr);
  const uint8_t bytes[] = {0x00, 'A', 0x01, 0xB0};
  screen.putCells(1, 1, bytes, 4, 0x07);
  screen.flush();
  EXPECT_EQ(sink.take(), "\033[?25l\033[1;1H\033[0m A??");
}

TEST_F(TerminalScreenTest, ScrollSetsTheRegionOnceAndFeedsALine) {
  put(24, 1, "last window row");
  put(25, 1, "key line");
  flushed();
  screen_.scrollUp(1, 24, 0x07);
  EXPECT_TRUE(control_.regionSet);
  EXPECT_EQ(flushed(), "\033[1;24r\033[24;1H\n");
  screen_.scrollUp(1, 24, 0x07);
  EXPECT_EQ(flushed(), "\n") << "region and cursor are already there";
  // The model moved with the scroll: the text is now on row 22 and the same
  // text written there again sends nothing; row 25 was never touched.
  put(22, 1, "last window row");
  put(25, 1, "key line");
  EXPECT_EQ(flushed(), "");
}

TEST_F(TerminalScreenTest, ScrollInAnotherAttributeFillsTheNewRow) {
  put(1, 1, "x", 0x1F);
  flushed();
  screen_.scrollUp(1, 24, 0x17);
  std::string out = flushed();
  const std::string head = "\033[1;24r\033[0m\033[24;1H\n\033[0;37;44m";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(out.substr(head.size()), std::string(80, ' '));
}

TEST_F(TerminalScreenTest, ClearRowOfBlanksAlreadyShownSendsNothing) {
  screen_.clearRow(25, 0x07);
  EXPECT_EQ(flushed(), "\033[?25l\033[25;1H\033[0m\033[K") << "one erase to the end of the row";
  screen_.clearRow(25, 0x07);
  EXPECT_EQ(flushed(), "");
}

TEST_F(TerminalScreenTest, BlanksToTheRowEndInTheDefaultAttributeAreErasedNeverWritten) {
  const std::string blanks(80, ' ');
  const auto* cells = reinterpret_cast<const uint8_t*>(blanks.data());
  screen_.putCells(3, 1, cells, 10, 0x07);  // not to the end of the row
  EXPECT_EQ(flushed(), "\033[?25l\033[3;1H\033[0m" + std::string(10, ' '));
  screen_.putCells(4, 71, cells, 10, 0x17);  // blue background: drawn as blanks
  EXPECT_EQ(flushed(), "\033[4;71H\033[0;37;44m" + std::string(10, ' '));
  screen_.putCells(5, 78, cells, 3, 0x07);  // to the end of the row: erased, however few
  EXPECT_EQ(flushed(), "\033[5;78H\033[0m\033[K");
  screen_.putCells(5, 78, cells, 3, 0x07);
  EXPECT_EQ(flushed(), "") << "cells known to be blank are left alone";
  put(6, 1, "abcdef");
  screen_.eraseCells(6, 3, 2, 0x07);  // a run inside the row: ECH, the cursor stays
  screen_.clearRow(7, 0x07);
  EXPECT_EQ(flushed(), "\033[6;1Habcdef\033[4D\033[2X\033[7;1H\033[K");
  screen_.eraseCells(6, 3, 78, 0x07);  // from the first cell not known to be blank
  EXPECT_EQ(flushed(), "\033[6;5H\033[K");
}

TEST_F(TerminalScreenTest, CursorShapesAndHiding) {
  screen_.setCursor(10, 5, CursorShape::kInsert);
  EXPECT_EQ(flushed(), "\033[10;5H\033[1 q\033[?25h");
  EXPECT_TRUE(control_.styleChanged);
  screen_.setCursor(10, 6, CursorShape::kInsert);
  EXPECT_EQ(flushed(), "\033[1C");
  screen_.setCursor(10, 6, CursorShape::kNormal);
  EXPECT_EQ(flushed(), "\033[3 q");
  put(10, 6, "k");  // drawing hides a shown cursor first
  screen_.setCursor(10, 7, CursorShape::kHidden);
  EXPECT_EQ(flushed(), "\033[?25l\033[0mk");
}

TEST_F(TerminalScreenTest, HandBackPutsEverythingBackOnce) {
  put(1, 1, "x", 0x1F);
  screen_.scrollUp(1, 24, 0x07);
  screen_.setCursor(3, 3, CursorShape::kNormal);
  screen_.flush();
  sink_.take();
  screen_.handBack(12, 81);
  EXPECT_EQ(sink_.take(), "\033[r\033[0m\033[0 q\033[?25h\033[12;80H");
  EXPECT_EQ(control_.leaves, 1);
  EXPECT_FALSE(control_.regionSet);
  screen_.handBack(12, 1);
  put(1, 1, "y");
  screen_.flush();
  EXPECT_EQ(sink_.take(), "");
  EXPECT_EQ(control_.leaves, 1);
}

TEST_F(TerminalScreenTest, HandBackWithoutRegionOrStyleSendsOnlyWhatIsNeeded) {
  screen_.handBack(10, 1);
  EXPECT_EQ(sink_.take(), "\033[0m\033[?25h\033[10;1H");
}

TEST_F(TerminalScreenTest, AfterResumeTheTerminalStateIsSentAgain) {
  put(1, 1, "a");
  screen_.scrollUp(1, 24, 0x07);
  flushed();
  control_.resumed = true;
  screen_.scrollUp(1, 24, 0x07);
  EXPECT_EQ(flushed(), "\033[?25l\033[1;24r\033[0m\033[24;1H\n");
}

class FakeProbe : public DisplayProbe {
 public:
  bool takeChange() override { return std::exchange(changed, false); }
  void size(int* c, int* r) override {
    *c = columns;
    *r = rows;
  }
  bool cursorPosition(int* r, int* c) override {
    *r = row;
    *c = column;
    return answers;
  }
  bool changed = false, answers = true;
  int columns = 80, rows = 25, row = 1, column = 1;
};

TEST(TerminalScreenOneRow, ScrollClearsTheRowWithoutARegion) {
  RecordingSink sink;
  TerminalScreen screen({10, 1, 1, 1, true}, &sink, nullptr);
  EXPECT_EQ(screen.rows(), 1);
  screen.putCells(1, 1, reinterpret_cast<const uint8_t*>("abc"), 3, 0x07);
  screen.scrollUp(1, 1, 0x07);
  screen.flush();
  EXPECT_EQ(sink.take(), "\033[?25l\033[1;1H\033[0mabc\r\033[K");
}

TEST(TerminalScreenChange, NewSizeCellsForgottenRegionSetAgainAndResetAtTheEnd) {
  RecordingSink sink;
  FakeControl control;
  FakeProbe probe;
  TerminalScreen screen({80, 25, 10, 1, true}, &sink, &control, &probe);
  int row, column;
  EXPECT_FALSE(screen.takeDisplayChange(&row, &column)) << "nothing changed";
  screen.putCells(5, 1, reinterpret_cast<const uint8_t*>("ab"), 2, 0x07);
  screen.scrollUp(1, 24, 0x07);
  screen.flush();
  sink.take();

  probe.changed = true;
  probe.columns = 40;
  probe.rows = 10;
  probe.row = 7;
  probe.column = 3;
  ASSERT_TRUE(screen.takeDisplayChange(&row, &column));
  EXPECT_EQ(screen.columns(), 40);
  EXPECT_EQ(screen.rows(), 10);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(column, 3);
  screen.putCells(4, 1, reinterpret_cast<const uint8_t*>("ab"), 2, 0x07);
  screen.scrollUp(1, 9, 0x07);
  screen.flush();
  const std::string out = sink.take();
  EXPECT_NE(out.find("\033[4;1Hab"), std::string::npos) << "cells once known are drawn again: " << out;
  EXPECT_NE(out.find("\033[1;9r"), std::string::npos) << out;
  screen.handBack(9, 1);
  EXPECT_EQ(sink.take().substr(0, 3), "\033[r");
}

TEST(TerminalScreenChange, WithoutAnAnswerThePositionIsNotGiven) {
  RecordingSink sink;
  FakeProbe probe;
  TerminalScreen screen({80, 25, 10, 1, true}, &sink, nullptr, &probe);
  probe.changed = true;
  probe.answers = false;
  int row = -1, column = -1;
  ASSERT_TRUE(screen.takeDisplayChange(&row, &column));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 0);
}

}  // namespace
}  // namespace zolf::host

namespace zolf::host {
namespace {

// Beside a standard output whose reader may show it on the terminal: the
// window's region is set before that output, nothing moves the cursor while
// it is on its way, and the terminal says where it left the cursor.
class BesideOtherOutputTest : public ::testing::Test {
 protected:
  class Probe : public FakeProbe {
   public:
    bool followOtherOutput(int* r, int* c) override {
      reckonedRow = *r;
      reckonedColumn = *c;
      ++follows;
      if (!answers || (row == *r && column == *c)) return false;
      *r = row;
      *c = column;
      return true;
    }
    int reckonedRow = 0, reckonedColumn = 0, follows = 0;
  };

  BesideOtherOutputTest() : screen_({10, 5, 2, 1, true, true}, &sink_, &control_, &probe_) {}
  void put(int row, int column, const std::string& text) {
    screen_.putCells(row, column, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()),
                     0x07);
  }
  std::string flushedAt(int row, int column) {
    screen_.setCursor(row, column, CursorShape::kNormal);
    screen_.flush();
    return sink_.take();
  }
  RecordingSink sink_;
  FakeControl control_;
  Probe probe_;
  TerminalScreen screen_;
};

TEST_F(BesideOtherOutputTest, TheLastColumnWrittenLeavesTheCursorToBeNamed) {
  EXPECT_TRUE(screen_.showsOtherOutput());
  EXPECT_FALSE(screen_.reachesEveryRow()) << "no key line beside another writer";
  put(2, 8, "abc");
  // Terminals differ in where a backspace from the last column goes: the
  // cursor is placed by its position, never stepped back from there.
  EXPECT_EQ(flushedAt(2, 9), "\033[2;8H\033[0mabc\033[2;9H\033[3 q\033[?25h");
}

TEST_F(BesideOtherOutputTest, TheOtherOutputScrollsTheWindowAndTheCursorWaitsForIt) {
  put(2, 1, "ab");
  screen_.setCursor(2, 3, CursorShape::kHidden);
  screen_.beforeOtherOutput(2, 3);
  EXPECT_EQ(sink_.take(), "\033[?25l\033[2;1H\033[0mab\033[1;4r\033[2;3H") << "the region, then where it starts";
  EXPECT_TRUE(control_.regionSet);
  // While it is on its way nothing moves the cursor: a flush, a wait, and
  // more of the other output leave it where that output leaves it.
  EXPECT_EQ(flushedAt(4, 1), "\033[3 q\033[?25h");
  screen_.sendHeld();
  screen_.beforeOtherOutput(4, 1);
  EXPECT_EQ(sink_.take(), "");
  // Before the next drawing the terminal is asked; its answer counts.
  probe_.row = 3;
  probe_.column = 5;
  int row = 4, column = 11;  // the reckoning: the last column written
  screen_.followOtherOutput(&row, &column);
  EXPECT_EQ(probe_.follows, 1);
  EXPECT_EQ(probe_.reckonedRow, 4);
  EXPECT_EQ(probe_.reckonedColumn, 10) << "asked for where the terminal shows its cursor";
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 5);
  screen_.followOtherOutput(&row, &column);
  EXPECT_EQ(probe_.follows, 1) << "asked once per other output";
  put(3, 5, "c");  // nothing is known of the cells: drawn, and placed by name
  EXPECT_EQ(flushedAt(3, 6), "\033[3;5Hc");
}

TEST_F(BesideOtherOutputTest, ARegionSetAgainAndTheHandBackKeepTheCursorWhereTheOtherOutputLeavesIt) {
  screen_.beforeOtherOutput(2, 1);
  sink_.take();
  control_.resumed = true;  // stopped and continued: the region is not known
  screen_.beforeOtherOutput(3, 1);
  EXPECT_EQ(sink_.take(), "\033[?25l\0337\033[1;4r\0338");
  screen_.handBack(3, 1);
  EXPECT_EQ(sink_.take(), "\0337\033[r\0338\033[0m\033[?25h");
  EXPECT_FALSE(control_.regionSet);
}

// A terminal that takes only part of a write when told to, as a slow one
// does when a break ends the wait for it; or that is given up.
class PartialSink : public OutputSink {
 public:
  void write(std::string_view bytes) override { (void)writeSome(bytes); }
  size_t writeSome(std::string_view bytes) override {
    const size_t taken = std::min(bytes.size(), takes);
    shown.append(bytes.substr(0, taken));
    takes = SIZE_MAX;
    return taken;
  }
  bool takesOutput() const override { return !givenUp; }
  size_t takes = SIZE_MAX;
  bool givenUp = false;
  std::string shown;
};

// The same drawing with the cursor shown, then hidden, and a scroll between.
void draw(TerminalScreen& screen, int step) {
  const std::string text = step == 0 ? "first batch" : step == 1 ? "second" : "third one";
  screen.putCells(3 + step, 1, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), 0x07);
  if (step == 1) screen.scrollUp(1, 24, 0x07);
  screen.setCursor(4, 2, step == 0 ? CursorShape::kNormal : CursorShape::kHidden);
  screen.flush();
}

TEST(TerminalScreenHeldBack, WhatTheTerminalDidNotTakeGoesFirstWithTheNextBatch) {
  // Cut after each byte of the first batch in turn: the terminal ends up
  // with exactly the bytes of a terminal that took everything at once.
  RecordingSink whole;
  TerminalScreen reference({80, 25, 10, 1, true}, &whole, nullptr);
  for (int step = 0; step < 3; ++step) draw(reference, step);
  const std::string expected = whole.take();
  for (size_t cut = 0; cut < 20; ++cut) {
    PartialSink sink;
    TerminalScreen screen({80, 25, 10, 1, true}, &sink, nullptr);
    sink.takes = cut;
    for (int step = 0; step < 3; ++step) draw(screen, step);
    EXPECT_EQ(sink.shown, expected) << "cut after " << cut << " bytes";
    EXPECT_FALSE(screen.outputDropped());
  }
}

TEST(TerminalScreenHeldBack, AGivenUpTerminalDropsTheRest) {
  PartialSink sink;
  TerminalScreen screen({80, 25, 10, 1, true}, &sink, nullptr);
  sink.takes = 4;
  sink.givenUp = true;
  draw(screen, 0);
  EXPECT_TRUE(screen.outputDropped());
  const size_t shown = sink.shown.size();
  EXPECT_EQ(shown, 4u);
  screen.flush();
  EXPECT_EQ(sink.shown.size(), shown) << "the dropped rest is not sent again";
}

TEST(TerminalScreenLines, ABatchOfLinesGoesOutAtALineEndOnceItIsLong) {
  RecordingSink sink;
  TerminalScreen screen({80, 25, 24, 1, true}, &sink, nullptr);
  screen.lineEnded();
  EXPECT_TRUE(sink.writes.empty()) << "nothing drawn, nothing sent";
  const std::string line(60, 'x');
  size_t drawn = 0;
  for (int i = 0; i < 100 && sink.writes.empty(); ++i) {
    screen.putCells(24, 1, reinterpret_cast<const uint8_t*>(line.data()), 60, 0x07);
    screen.scrollUp(1, 24, 0x07);
    drawn += line.size();
    screen.lineEnded();
  }
  ASSERT_EQ(sink.writes.size(), 1u) << "sent at a line end, in one write";
  EXPECT_LE(drawn, 4096u) << "a batch stays a few kilobytes";
}

}  // namespace
}  // namespace zolf::host
