#pragma once
/// What the terminal behind the DOS device CON is sent for the bytes written
/// to it when there is no console screen to draw them on: each byte as its glyph, only
/// bell, backspace, CR and LF passing as they are, so nothing a file holds
/// reaches the terminal as a control sequence.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zolf::host {

/// The bytes to send to the terminal open on fd for these bytes of CON.
std::string conGlyphs(int fd, const uint8_t* bytes, size_t size);

}  // namespace zolf::host
