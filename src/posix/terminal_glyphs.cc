/*
 * Turns bytes of the PC screen into the text a terminal is sent, and reads from the locale
 * variables whether that text may be UTF-8. The answer is handed to the drawing functions as a
 * flag, so nothing is kept between calls.
 */
#include "posix/terminal_glyphs.h"

#include <cstdlib>
#include <string_view>

#include "ports/ascii.h"
#include "posix/cp437.h"

namespace zolf::host {

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* value : {lcAll, lcCtype, lang}) {
    if (value == nullptr || *value == '\0') continue;
    // Folded as the C locale folds (ASCII letters only), without the C
    // library's tables.
    std::string folded;
    for (const char* p = value; *p; ++p) folded += ascii::toUpper(*p);
    // The first value that counts decides alone, even when it says no: a later UTF-8 name is not
    // looked at.
    return folded.find("UTF-8") != std::string::npos || folded.find("UTF8") != std::string::npos;
  }
  return false;
}

bool environmentIsUtf8() {
  return localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

void appendGlyph(std::string* out, uint8_t byte, bool utf8) {
  if (utf8) {
    appendUtf8(out, cp437Glyph(byte));
  } else if (byte == 0x00) {
    out->push_back(' ');
  } else if (byte >= 0x20 && byte < 0x7F) {
    out->push_back(static_cast<char>(byte));
  } else {
    out->push_back('?');
  }
}

void appendGlyphs(std::string* out, const uint8_t* bytes, size_t count, bool utf8) {
  size_t i = 0;
  while (i < count) {
    size_t plain = i;
    while (plain < count && bytes[plain] >= ascii::kBlank && bytes[plain] < ascii::kDel) ++plain;
    out->append(reinterpret_cast<const char*>(bytes + i), plain - i);
    // Stepping past the byte keeps the loop moving when the stretch is empty: 01h 41h gives one
    // glyph, then "A".
    if (plain < count) appendGlyph(out, bytes[plain++], utf8);
    i = plain;
  }
}

}  // namespace zolf::host
