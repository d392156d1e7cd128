#pragma once
/// A screen for tests and benchmarks that keeps its cells, as the terminal
/// screen does, counts its bells and keeps where the cursor was put and where
/// the display was handed back. It is 80 by 25 unless a test makes it
/// smaller (at most 80 by 25), and a test can change its size under the
/// program as a resized window does. Beside a reader of standard output it
/// notes where the other output started and where the program reckoned it
/// ended, and answers with a cursor position the test sets.

#include <cstdint>
#include <cstring>

#include "ports/screen.h"
#include "testing/doubles_only.h"

namespace zolf::host {

class FakeScreen final : public Screen {
 public:
  static constexpr int kMostColumns = 80;
  static constexpr int kMostRows = 25;
  uint8_t cells[kMostRows][kMostColumns] = {};
  int width = kMostColumns;
  int height = kMostRows;
  int startRow = 1;
  bool printing = false;  ///< a printing terminal: the cursor never moves over shown text
  int bells = 0;
  int cursorRow = 0, cursorColumn = 0;
  CursorShape cursorShape = CursorShape::kHidden;
  int handedBackRow = 0, handedBackColumn = 0;
  bool besideReader = false;       ///< standard output's reader shows its output here
  int otherFromRow = 0, otherFromColumn = 0;  ///< where the last other output started
  int reckonedRow = 0, reckonedColumn = 0;    ///< where the program reckoned it ended
  int follows = 0;
  int answerRow = 0, answerColumn = 0;  ///< the terminal's answer after it; 0: as reckoned
  int erased = 0;  ///< cells erased rather than written

  /// The display becomes width by height at the next look, with the
  /// terminal's cursor at (row, column); every cell is blank.
  void changeDisplay(int newWidth, int newHeight, int row, int column) {
    changed_ = true;
    newWidth_ = newWidth;
    newHeight_ = newHeight;
    changeRow_ = row;
    changeColumn_ = column;
  }

  bool present() const override { return true; }
  bool movesCursor() const override { return !printing; }
  int columns() const override { return width; }
  int rows() const override { return height; }
  void startPosition(int* row, int* column) const override {
    *row = startRow;
    *column = 1;
  }
  void putCells(int row, int column, const uint8_t* bytes, int count, uint8_t) override {
    std::memcpy(&cells[row - 1][column - 1], bytes, static_cast<size_t>(count));
  }
  /// Rows top to bottom move up by one; the bottom row is left blank.
  void scrollUp(int top, int bottom, uint8_t) override {
    std::memmove(cells[top - 1], cells[top], static_cast<size_t>(bottom - top) * kMostColumns);
    std::memset(cells[bottom - 1], ' ', kMostColumns);
  }
  void clearRow(int row, uint8_t) override { std::memset(cells[row - 1], ' ', kMostColumns); }
  void eraseCells(int row, int column, int count, uint8_t) override {
    std::memset(&cells[row - 1][column - 1], ' ', static_cast<size_t>(count));
    erased += count;
  }
  bool showsOtherOutput() const override { return besideReader; }
  void beforeOtherOutput(int row, int column) override {
    otherFromRow = row;
    otherFromColumn = column;
  }
  void followOtherOutput(int* row, int* column) override {
    ++follows;
    reckonedRow = *row;
    reckonedColumn = *column;
    if (answerRow != 0) {
      *row = answerRow;
      *column = answerColumn;
    }
  }
  void setCursor(int row, int column, CursorShape shape) override {
    cursorRow = row;
    cursorColumn = column;
    cursorShape = shape;
  }
  void bell() override { ++bells; }
  void flush() override {}
  bool takeDisplayChange(int* row, int* column) override {
    if (!changed_) return false;
    changed_ = false;
    width = newWidth_;
    height = newHeight_;
    std::memset(cells, ' ', sizeof cells);
    *row = changeRow_;
    *column = changeColumn_;
    return true;
  }
  void handBack(int row, int column) override {
    handedBackRow = row;
    handedBackColumn = column;
  }

 private:
  bool changed_ = false;
  int newWidth_ = 0, newHeight_ = 0, changeRow_ = 0, changeColumn_ = 0;
};

}  // namespace zolf::host
