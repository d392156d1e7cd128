#include "posix/terminal/sgr.h"

#include <gtest/gtest.h>

namespace zolf::host {
namespace {

TEST(Sgr, AttributesBecomeSgrSequences) {
  struct Case {
    uint8_t attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\033[0m"},           // light grey on black: the terminal's defaults
      {0x87, "\033[0;5m"},         // the same, blinking
      {0x00, "\033[0;30;40m"},     // black on black
      {0x01, "\033[0;34;40m"},     // PC blue is ANSI 4
      {0x04, "\033[0;31;40m"},     // PC red is ANSI 1
      {0x06, "\033[0;33;40m"},     // brown is yellow
      {0x03, "\033[0;36;40m"},     // cyan
      {0x0F, "\033[0;97;40m"},     // bright white
      {0x09, "\033[0;94;40m"},     // bright blue
      {0x0E, "\033[0;93;40m"},     // yellow (bright brown)
      {0x17, "\033[0;37;44m"},     // light grey on blue
      {0x1F, "\033[0;97;44m"},
      {0x70, "\033[0;30;47m"},     // reverse video
      {0x97, "\033[0;37;44;5m"},   // foreground 23 on background 1
      {0x4E, "\033[0;93;41m"},
      {0x60, "\033[0;30;43m"},
  };
  for (const Case& c : cases) EXPECT_EQ(sgrSequence(c.attribute), c.sgr) << int(c.attribute);
}

TEST(Sgr, ColourOrder) {
  const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(ansiColour(pc), expected[pc]);
}

}  // namespace
}  // namespace zolf::host
