#include "posix/dos/con_glyphs.h"

#include "ports/ascii.h"
#include "posix/terminal_glyphs.h"

namespace zolf::host {

std::string conGlyphs(const termios* modes, const uint8_t* bytes, size_t size) {
  static const bool utf8 = environmentIsUtf8();
  // LF goes one row down in the same column; a terminal that turns LF into
  // CR LF on output is sent the vertical tab, which moves down and is
  // passed as it is.
  const bool lfBecomesCrLf = modes && (modes->c_oflag & OPOST) && (modes->c_oflag & ONLCR);
  std::string glyphs;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = bytes[i];
    if (b == ascii::kLf && lfBecomesCrLf)
      glyphs.push_back(static_cast<char>(ascii::kVt));
    else if (b == ascii::kBell || b == ascii::kBackspace || b == ascii::kLf || b == ascii::kCr)
      glyphs.push_back(static_cast<char>(b));
    else
      appendGlyph(&glyphs, b, utf8);
  }
  return glyphs;
}

}  // namespace zolf::host
