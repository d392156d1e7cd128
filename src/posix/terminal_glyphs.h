#pragma once
/// How the bytes of the PC screen are drawn on a terminal: as their code page
/// 437 glyphs in UTF-8 when the locale's character set is UTF-8, otherwise as
/// ASCII stand-ins (printable ASCII as it is, 00h as a blank, everything else
/// '?').

#include <cstddef>
#include <cstdint>
#include <string>

namespace zolf::host {

/// Whether the locale asks for UTF-8: the first of LC_ALL, LC_CTYPE and LANG
/// that is set and not empty names "UTF-8" or "utf8" (in any case).
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);
/// The same, from the environment.
bool environmentIsUtf8();

/// Appends what the terminal is sent to show the byte.
void appendGlyph(std::string* out, uint8_t byte, bool utf8);
/// The same for count bytes in order; printable ASCII, which every terminal
/// shows as it is, goes in stretches.
void appendGlyphs(std::string* out, const uint8_t* bytes, size_t count, bool utf8);

}  // namespace zolf::host
