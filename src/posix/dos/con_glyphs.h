#pragma once
/// What the terminal behind the DOS device CON is sent for the bytes written
/// to it when there is no console screen to draw them on: each byte as its glyph, only
/// bell, backspace, CR and LF passing as they are, so nothing a file holds
/// reaches the terminal as a control sequence.

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zolf::host {

/// The bytes to send to the terminal for these bytes of CON, by its output
/// modes (nullptr: not known).
std::string conGlyphs(const termios* modes, const uint8_t* bytes, size_t size);

}  // namespace zolf::host
