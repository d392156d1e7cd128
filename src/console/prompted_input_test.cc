/*
 * Checks, from a table of quoted, unquoted and blank lines, which item scanStringItem cuts and
 * which terminator it reports.
 */
#include "console/prompted_input.h"

#include <gtest/gtest.h>

namespace zolf::console {
namespace {

TEST(ScanStringItem, ItemsAndTerminators) {
  const struct {
    std::string_view line;
    std::string_view item;
    // An int, since kEndOfLine is -1, outside the 0 to 255 of a byte.
    int terminator;
  } cases[] = {
      {"", "", kEndOfLine},
      {"   ", "", kEndOfLine},
      {" a.txt ", "a.txt", kEndOfLine},
      {"\t\na.txt", "a.txt", kEndOfLine},
      {"\"a b.txt\"", "a b.txt", kEndOfLine},
      {"\" a b \"  ", " a b ", kEndOfLine},
      {"\"open  ", "open  ", kEndOfLine},
      {"a\"b", "a\"b", kEndOfLine},
      {"a,b", "a", ','},
      {"a  ,b", "a", ','},
      {"\"a\"b", "a", 'b'},
      {"\"a\" ,", "a", ','},
      {"a\t", "a\t", kEndOfLine},  // only blanks (20h) are cut from an unquoted item's end
  };
  for (const auto& c : cases) {
    const ScannedItem item = scanStringItem(c.line, 0);
    // The quotes lie outside the range: for "\" a b \"  " start 1 and length 5 keep the inner
    // blanks.
    EXPECT_EQ(c.line.substr(item.start, item.length), c.item) << c.line;
    EXPECT_EQ(item.terminator, c.terminator) << c.line;
  }
}

}  // namespace
}  // namespace zolf::console
