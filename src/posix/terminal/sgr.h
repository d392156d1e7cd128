#pragma once
/// PC text attributes as terminal SGR sequences. Bits 0 to 2 are the
/// foreground in PC colour order (black, blue, green, cyan, red, magenta,
/// brown, light grey), bit 3 makes it bright, bits 4 to 6 are the background,
/// bit 7 blinks. Light grey on black is the terminal's own default colours.

#include <cstdint>
#include <string>

namespace zolf::host {

/// The ANSI colour number (0 to 7) of a PC colour (0 to 7).
int ansiColour(int pcColour);

/// The complete SGR sequence that sets exactly this attribute, starting from
/// a reset: ESC [ 0 m for 07h, ESC [ 0 ; 5 m for 87h, else for example
/// ESC [ 0 ; 97 ; 44 m for 1Fh.
std::string sgrSequence(uint8_t attribute);

}  // namespace zolf::host
