#pragma once
/// Code page 437, the character set of the PC: the glyph of every byte as a
/// Unicode character, and the conversions between code page 437 bytes and
/// UTF-8 that host names and the terminal need.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zolf::host {

/// The glyph the PC display shows for a byte (control bytes included; 00h
/// shows as a blank).
char32_t cp437Glyph(uint8_t byte);

/// The byte whose glyph is c, looking only at 20h to FFh (so ASCII maps to
/// itself and U+2302 to 7Fh); nothing when no such byte exists.
std::optional<uint8_t> cp437FromGlyph(char32_t c);

/// Appends the UTF-8 form of a character.
void appendUtf8(std::string* out, char32_t c);

/// Bytes of 20h to 7Eh stay as they are, 80h to FFh become the UTF-8 of
/// their glyphs; for host file names.
std::string cp437NameToUtf8(std::string_view name);

/// The reverse of cp437NameToUtf8: nothing when the text is not valid UTF-8
/// or holds a character that code page 437 lacks.
std::optional<std::string> utf8NameToCp437(std::string_view name);

}  // namespace zolf::host
