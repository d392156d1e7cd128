#include "posix/terminal/sgr.h"

#include <array>

namespace zolf::host {
namespace {

// PC colour order to ANSI colour order: the PC puts blue in bit 0 and red in
// bit 2, ANSI the other way round.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t kDefaultColours = 0x07;
constexpr uint8_t kBright = 0x08;
constexpr uint8_t kBlink = 0x80;

}  // namespace

int ansiColour(int pcColour) { return kAnsiOfPc[pcColour & 7]; }

std::string sgrSequence(uint8_t attribute) {
  std::string s = "\033[0";
  if ((attribute & 0x7F) != kDefaultColours) {
    int foreground = ansiColour(attribute & 7);
    s += (attribute & kBright) ? ";9" : ";3";
    s += static_cast<char>('0' + foreground);
    s += ";4";
    s += static_cast<char>('0' + ansiColour((attribute >> 4) & 7));
  }
  if (attribute & kBlink) s += ";5";
  s += 'm';
  return s;
}

}  // namespace zolf::host
