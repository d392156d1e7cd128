/*
 * Checks, without a terminal, that a cursor report is cut out of the bytes around it and that
 * incomplete or malformed ones are left alone.
 */
#include "posix/terminal/cursor_report.h"

#include <gtest/gtest.h>

namespace zolf::host {
namespace {

TEST(CursorReport, TakenOutOfWhatElseArrived) {
  struct Case {
    std::string bytes;
    bool found;
    int row, column;
    std::string rest;
  };
  // In the third case the arrow key's ESC [ has no digits after it, so the search moves on to the
  // next one.
  const Case cases[] = {
      {"\033[12;5R", true, 12, 5, ""},
      {"ab\033[3;80Rcd", true, 3, 80, "abcd"},
      {"\033[A\033[24;1R", true, 24, 1, "\033[A"},
      {"\033[12;5", false, 0, 0, "\033[12;5"},
      {"\033[;5R", false, 0, 0, "\033[;5R"},
      {"x", false, 0, 0, "x"},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    int row = 0, column = 0;
    EXPECT_EQ(takeCursorReport(&bytes, &row, &column), c.found);
    EXPECT_EQ(bytes, c.rest);
    if (c.found) {
      EXPECT_EQ(row, c.row);
      EXPECT_EQ(column, c.column);
    }
  }
}

}  // namespace
}  // namespace zolf::host
