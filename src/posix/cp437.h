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

/// What a character of the locale's encoding stands for where kNoCharacter
/// is given: bytes that are no character of the encoding (broken UTF-8).
constexpr char32_t kNoCharacter = 0xFFFFFFFF;

/// The UTF-8 character at the start of text (which is not empty), read
/// strictly (no overlong form, no surrogate, nothing past U+10FFFF): its
/// code and, in *length, its bytes; kNoCharacter and the bytes that make
/// none when it is broken.
char32_t decodeUtf8(std::string_view text, size_t* length);

/// A text in the locale's encoding taken as code page 437, the way a key
/// typed at the terminal is: bytes below 80h stay as they are, and every
/// other character becomes the byte of code page 437 whose glyph it is.
/// The encoding is UTF-8 (strictly: no overlong form, no surrogate, nothing
/// past U+10FFFF) or, when the locale is not a UTF-8 one, Latin-1, where
/// each byte is the character of its own number.
struct LocaleText {
  bool converted = false;  ///< every character had its byte
  std::string cp437;       ///< the bytes, when converted
  /// Otherwise the first character that has none: where its bytes stand in
  /// the text, how many they are, and the character (kNoCharacter when the
  /// bytes are none).
  size_t at = 0;
  size_t length = 0;
  char32_t character = kNoCharacter;
};
LocaleText localeTextToCp437(std::string_view text, bool utf8);

}  // namespace zolf::host
