/*
 * Sends strings byte by byte through a printer and compares what goes out and, except in the test
 * without a width limit, the column reached.
 */
#include "files/printer_column.h"

#include <gtest/gtest.h>

namespace zolf::files {
namespace {

std::string send(PrinterColumn& printer, const std::string& bytes) {
  std::string out;
  for (char c : bytes) printer.put(static_cast<uint8_t>(c), &out);
  return out;
}

TEST(PrinterColumn, LineRules) {
  // Exactly the start width: the 80th x brings the column to 80, so CR LF follows at once. The CR
  // sent next adds a CR LF of its own, and the LF after it is dropped.
  const std::string eighty(80, 'x');
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    int column;
  } cases[] = {
      {"CR gets its LF", "ab\r", "ab\r\n", 0},
      {"the LF of CR LF is not sent twice", "ab\r\ncd\r\n", "ab\r\ncd\r\n", 0},
      {"a lone LF goes out and leaves the column", "ab\ncd", "ab\ncd", 4},
      {"LF LF after CR: only the first is dropped", "a\r\n\n", "a\r\n\n", 0},
      {"79 bytes are not broken", std::string(79, 'x') + "\r", std::string(79, 'x') + "\r\n", 0},
      {"80 bytes are followed by an empty line", eighty + "\r\n", eighty + "\r\n\r\n", 0},
      {"81 bytes break after the 80th", eighty + "y\r\n", eighty + "\r\ny\r\n", 0},
      {"backspace takes one off, never below 0", "\babc\b", "\babc\b", 2},
      {"other control bytes leave the column", "ab\x1b\x07", "ab\x1b\x07", 2},
  };
  for (const Case& c : cases) {
    // A new printer for each case, since the column and the pending LF rule carry over between
    // bytes.
    PrinterColumn printer;
    EXPECT_EQ(send(printer, c.in), c.out) << c.name;
    EXPECT_EQ(printer.column(), c.column) << c.name;
  }
}

TEST(PrinterColumn, BinaryOutputGoesOutUnchanged) {
  PrinterColumn printer(80, true);
  // The 100 bytes pass the width of 80 unbroken; the column is still counted, and the last CR
  // returns it to 0.
  const std::string in = std::string(100, 'x') + "\r\n\r";
  EXPECT_EQ(send(printer, in), in);
  EXPECT_EQ(printer.column(), 0);
}

TEST(PrinterColumn, NoLimitNeverBreaks) {
  PrinterColumn printer(kNoWidthLimit);
  // More than 255 bytes, so a limit taken as a plain number would break the line.
  const std::string in(300, 'x');
  EXPECT_EQ(send(printer, in), in);
}

}  // namespace
}  // namespace zolf::files
