#pragma once
/// Plain ASCII, named once for every folder: the control bytes the program
/// gives a meaning (line ends, the frame of the copy, the end-of-file mark,
/// the editing and operator keys) and the one case rule of DOS names and
/// options, a-z folded to A-Z with every other byte left as it is. It calls
/// nothing and holds no state.

#include <cstdint>
#include <string_view>

namespace zolf::ascii {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kStx = 0x02;        ///< start of text: the first line of the copy
constexpr uint8_t kEnq = 0x05;        ///< enquiry: the last line of the copy
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kVt = 0x0B;  ///< vertical tab
constexpr uint8_t kFf = 0x0C;  ///< form feed
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kCtrlZ = 0x1A;      ///< the end-of-file mark of text files
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBlank = 0x20;      ///< the first byte that is not a control byte
constexpr uint8_t kDel = 0x7F;

/// The byte a terminal sends for Ctrl with a letter: Ctrl+C is 03h.
constexpr uint8_t ctrl(char letter) { return static_cast<uint8_t>(letter & 0x1F); }

constexpr bool isControl(uint8_t b) { return b < kBlank; }
constexpr bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }
constexpr bool isUpper(uint8_t b) { return b >= 'A' && b <= 'Z'; }
constexpr bool isLower(uint8_t b) { return b >= 'a' && b <= 'z'; }
constexpr bool isLetterOrDigit(uint8_t b) { return isDigit(b) || isUpper(b) || isLower(b); }

/// a-z to A-Z; every other byte, those above 7Fh included, stays.
constexpr char toUpper(char c) {
  return isLower(static_cast<uint8_t>(c)) ? static_cast<char>(c - ('a' - 'A')) : c;
}

/// Whether two texts are the same once both are folded to upper case.
constexpr bool equalFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (toUpper(a[i]) != toUpper(b[i])) return false;
  return true;
}

}  // namespace zolf::ascii
