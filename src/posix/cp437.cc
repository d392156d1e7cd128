/*
 * Converts between code page 437 and Unicode, and between either and UTF-8. Two tables give the
 * glyph of a byte, and the way back searches the upper one. File names go through cp437NameToUtf8
 * and utf8NameToCp437, which leave bytes below 80h alone and answer a bad name with nothing.
 * localeTextToCp437 takes Latin-1 as well and reports where and why it stopped, which the command
 * line needs for its message.
 */
#include "posix/cp437.h"

#include <array>

namespace zolf::host {
namespace {

// Glyphs of 00h to 1Fh, then of 80h to FFh; 20h to 7Eh are ASCII and 7Fh is U+2302.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Indexed by the byte less 80h: 82h is entry 2, U+00E9.
constexpr std::array<char32_t, 128> kHighGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

constexpr char32_t kFirstMultiByte = 0x80;

// The lead bytes of UTF-8 by the length of the character they begin, and
// the first continuation bytes that make no overlong form, no surrogate and
// nothing past U+10FFFF.
constexpr uint8_t kTwoByteLeads[] = {0xC2, 0xDF};
constexpr uint8_t kThreeByteLeads[] = {0xE0, 0xEF};
constexpr uint8_t kFourByteLeads[] = {0xF0, 0xF4};
constexpr uint8_t kContinuationMask = 0xC0;
constexpr uint8_t kContinuation = 0x80;
constexpr uint8_t kContinuationBits = 0x3F;
constexpr int kBitsPerContinuation = 6;

// Gives 0 for a byte that begins no character: a continuation byte, C0h and C1h, which could only
// begin overlong forms, and F5h and up.
size_t utf8Length(uint8_t lead) {
  if (lead >= kTwoByteLeads[0] && lead <= kTwoByteLeads[1]) return 2;
  if (lead >= kThreeByteLeads[0] && lead <= kThreeByteLeads[1]) return 3;
  if (lead >= kFourByteLeads[0] && lead <= kFourByteLeads[1]) return 4;
  return 0;
}

// Whether the second byte of a character is allowed after its lead.
bool secondByteAllowed(uint8_t lead, uint8_t second) {
  if (lead == 0xE0) return second >= 0xA0;  // an overlong form
  if (lead == 0xED) return second <= 0x9F;  // a surrogate
  if (lead == 0xF0) return second >= 0x90;  // an overlong form
  if (lead == 0xF4) return second <= 0x8F;  // past U+10FFFF
  return true;
}

}  // namespace

// Reads one character from the start of text, which must not be empty. On a failure *length covers
// the lead and the continuation bytes accepted so far, so a caller can step over them: E2 94 at
// the end of the text gives 2, E0 80 gives 1.
char32_t decodeUtf8(std::string_view text, size_t* length) {
  const auto lead = static_cast<uint8_t>(text[0]);
  *length = 1;
  if (lead < kFirstMultiByte) return lead;
  const size_t needed = utf8Length(lead);
  if (needed == 0) return kNoCharacter;
  // Keeps the payload bits of the lead: five for a length of 2, four for 3, three for 4. C3 A9
  // gives 3 here, then 3 * 64 + 29h = E9h.
  char32_t c = lead & (0x7F >> needed);
  for (size_t i = 1; i < needed; ++i) {
    if (i >= text.size()) return kNoCharacter;
    const auto next = static_cast<uint8_t>(text[i]);
    if ((next & kContinuationMask) != kContinuation || (i == 1 && !secondByteAllowed(lead, next))) return kNoCharacter;
    *length = i + 1;
    c = (c << kBitsPerContinuation) | (next & kContinuationBits);
  }
  return c;
}

char32_t cp437Glyph(uint8_t byte) {
  if (byte < 0x20) return kLowGlyphs[byte];
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return 0x2302;
  return kHighGlyphs[byte - 0x80];
}

// Not the full reverse of cp437Glyph: the glyphs of 01h to 1Fh are not looked up, so U+263A gives
// nothing, and a blank gives 20h though 00h shows as one too.
std::optional<uint8_t> cp437FromGlyph(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<uint8_t>(c);
  if (c == 0x2302) return 0x7F;
  for (size_t i = 0; i < kHighGlyphs.size(); ++i)
    if (kHighGlyphs[i] == c) return static_cast<uint8_t>(0x80 + i);
  return std::nullopt;
}

// Picks the shortest form by the size of c: U+2500 becomes E2 94 80. The value is not checked, so
// a surrogate would be written as it is.
void appendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string cp437NameToUtf8(std::string_view name) {
  std::string out;
  for (unsigned char b : name) {
    // Control bytes and 7Fh stay bytes here and do not become their glyphs; utf8NameToCp437 relies
    // on the same rule.
    if (b < 0x80)
      out.push_back(static_cast<char>(b));
    else
      appendUtf8(&out, cp437Glyph(b));
  }
  return out;
}

std::optional<std::string> utf8NameToCp437(std::string_view name) {
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    unsigned char b = name[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    // i + extra is the index of the character's last byte, so a name that ends in the middle of a
    // character is refused before anything past its end is read.
    if (extra < 0 || i + extra >= name.size()) return std::nullopt;
    char32_t c = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char cont = name[i + k];
      if ((cont & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (cont & 0x3F);
    }
    i += extra + 1;
    if (c < 0x80) return std::nullopt;  // overlong form
    auto byte = cp437FromGlyph(c);
    // U+2302 would give 7Fh, a byte that cp437NameToUtf8 writes as plain 7Fh. Refusing it keeps
    // two different UTF-8 names from becoming the same DOS name.
    if (!byte || *byte < 0x80) return std::nullopt;
    out.push_back(static_cast<char>(*byte));
  }
  return out;
}

// Stops at the first character that cannot be converted. Unlike utf8NameToCp437 it takes U+2302 as
// 7Fh.
LocaleText localeTextToCp437(std::string_view text, bool utf8) {
  LocaleText out;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < kFirstMultiByte) {
      out.cp437.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    size_t length = 1;
    const char32_t c = utf8 ? decodeUtf8(text.substr(i), &length) : b;
    const std::optional<uint8_t> byte = c == kNoCharacter ? std::nullopt : cp437FromGlyph(c);
    if (!byte) {
      // A refused text leaves no half-converted name behind; at and length mark the offending
      // bytes in the input, and converted is set only after the whole text has gone through.
      out.cp437.clear();
      out.at = i;
      out.length = length;
      out.character = c;
      return out;
    }
    out.cp437.push_back(static_cast<char>(*byte));
    i += length;
  }
  out.converted = true;
  return out;
}

}  // namespace zolf::host
