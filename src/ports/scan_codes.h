#pragma once
/// The PC keyboard's scan codes, named once: the second byte of a key as the
/// BIOS keyboard service gives it. The key decoder makes them from what a
/// terminal sends, the line editor looks its extended keys up by them and
/// the operator keys know Ins by its code.

#include <array>
#include <cstdint>

namespace zolf::host::scan {

// Keys that also give a character.
constexpr uint8_t kEsc = 0x01;
constexpr uint8_t kDigit2 = 0x03;  ///< the 2 key: Ctrl+@ gives character 00h with it
constexpr uint8_t kBackspace = 0x0E;
constexpr uint8_t kTab = 0x0F;  ///< Shift+Tab gives it with character 00h
constexpr uint8_t kEnter = 0x1C;
constexpr uint8_t kLetterC = 0x2E;  ///< Ctrl+C gives character 03h with it

// The function keys: F1 to F10 follow one another, F11 and F12 stand apart.
constexpr uint8_t kF1 = 0x3B;
constexpr uint8_t kF10 = 0x44;
constexpr uint8_t kF11 = 0x85;
constexpr uint8_t kF12 = 0x86;

// The cursor block and its Ctrl forms.
constexpr uint8_t kHome = 0x47;
constexpr uint8_t kUp = 0x48;
constexpr uint8_t kPgUp = 0x49;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F;
constexpr uint8_t kDown = 0x50;
constexpr uint8_t kPgDn = 0x51;
constexpr uint8_t kIns = 0x52;
constexpr uint8_t kDel = 0x53;
constexpr uint8_t kCtrlLeft = 0x73;
constexpr uint8_t kCtrlRight = 0x74;
constexpr uint8_t kCtrlEnd = 0x75;
constexpr uint8_t kCtrlPgDn = 0x76;
constexpr uint8_t kCtrlHome = 0x77;

/// Ctrl+PrtSc as the keyboard's normal handling gives it, with character
/// 00h: the printer-echo key goes on as this key.
constexpr uint8_t kCtrlPrtSc = 0x72;

/// No PC key has it: a key a terminal sends that the PC keyboard does not
/// know, which the line editor refuses with the bell.
constexpr uint8_t kUnlisted = 0xFF;

/// The letter keys A to Z, in the order of the alphabet (Alt with a letter
/// gives character 00h with them).
constexpr std::array<uint8_t, 26> kLetters = {
    0x1E, 0x30, kLetterC, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

/// Function key n, 1 to 12.
constexpr uint8_t functionKey(int n) {
  return n <= 10 ? static_cast<uint8_t>(kF1 + n - 1) : n == 11 ? kF11 : kF12;
}

}  // namespace zolf::host::scan
