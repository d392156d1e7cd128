#pragma once
/// An 80 by 25 screen for tests and benchmarks that keeps its cells, as the
/// terminal screen does, and counts its bells.

#include <cstdint>
#include <cstring>

#include "host/terminal/screen.h"
#include "testing/doubles_only.h"

namespace zolf::host {

class FakeScreen final : public Screen {
 public:
  uint8_t cells[25][80] = {};
  int bells = 0;

  bool present() const override { return true; }
  int columns() const override { return 80; }
  int rows() const override { return 25; }
  void startPosition(int* row, int* column) const override { *row = 1; *column = 1; }
  void putCells(int row, int column, const uint8_t* bytes, int count, uint8_t) override {
    std::memcpy(&cells[row - 1][column - 1], bytes, static_cast<size_t>(count));
  }
  /// Rows top to bottom move up by one; the bottom row is left blank.
  void scrollUp(int top, int bottom, uint8_t) override {
    std::memmove(cells[top - 1], cells[top], static_cast<size_t>(bottom - top) * 80);
    std::memset(cells[bottom - 1], ' ', 80);
  }
  void clearRow(int row, uint8_t) override { std::memset(cells[row - 1], ' ', 80); }
  void setCursor(int, int, CursorShape) override {}
  void bell() override { ++bells; }
  void flush() override {}
  void handBack(int, int) override {}
};

}  // namespace zolf::host
