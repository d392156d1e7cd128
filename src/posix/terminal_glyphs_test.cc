/*
 * Checks the locale decision and the drawing of single bytes against tables of cases, where a
 * failure prints the inputs of its row.
 */
#include "posix/terminal_glyphs.h"

#include <gtest/gtest.h>

#include <string>

namespace zolf::host {
namespace {

TEST(TerminalGlyphs, LocaleDecidesUtf8) {
  struct Case {
    const char *all, *ctype, *lang;
    bool utf8;
  };
  const Case cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "de_DE.utf8", true},
      {nullptr, "C.UTF-8", "C", true},
      {"C", "en_US.UTF-8", "en_US.UTF-8", false},  // LC_ALL wins
      {"", "", "en_GB.Utf-8", true},               // empty values do not count
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, nullptr, false},
      {"POSIX", nullptr, nullptr, false},
  };
  // A null value is printed as "-", since a null char pointer must not be streamed.
  for (const Case& c : cases)
    EXPECT_EQ(localeIsUtf8(c.all, c.ctype, c.lang), c.utf8)
        << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(TerminalGlyphs, BytesAsGlyphsOrStandIns) {
  struct Case {
    uint8_t byte;
    const char* utf8;
    const char* ascii;
  };
  // 00h is a blank both ways, while 7Fh, just past printable ASCII, has a glyph in UTF-8 and '?'
  // without it.
  const Case cases[] = {
      {0x00, " ", " "},
      {0x01, "\xE2\x98\xBA", "?"},
      {0x41, "A", "A"},
      {0x7F, "\xE2\x8C\x82", "?"},
      {0x82, "\xC3\xA9", "?"},
      {0xC9, "\xE2\x95\x94", "?"},
      {0x1A, "\xE2\x86\x92", "?"},
  };
  for (const Case& c : cases) {
    // New strings for each case, as appendGlyph adds to what is already there.
    std::string u, a;
    appendGlyph(&u, c.byte, true);
    appendGlyph(&a, c.byte, false);
    EXPECT_EQ(u, c.utf8) << int(c.byte);
    EXPECT_EQ(a, c.ascii) << int(c.byte);
  }
}

}  // namespace
}  // namespace zolf::host
