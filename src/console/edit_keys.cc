#include "console/edit_keys.h"

#include <iterator>

#include "ports/ascii.h"
#include "ports/scan_codes.h"

namespace zolf::console {
namespace {

using C = EditCode;
using ascii::ctrl;
namespace scan = host::scan;

// The extended keys: scan code and the editing code it stands for; every
// other extended key is kOtherExtendedKey.
struct ExtendedKey {
  uint8_t scan;
  EditCode code;
};
constexpr EditCode functionCode(int n) {
  return static_cast<EditCode>(static_cast<int>(C::kF1) + n - 1);
}
constexpr ExtendedKey kExtendedKeys[] = {
    {scan::functionKey(1), functionCode(1)},   {scan::functionKey(2), functionCode(2)},
    {scan::functionKey(3), functionCode(3)},   {scan::functionKey(4), functionCode(4)},
    {scan::functionKey(5), functionCode(5)},   {scan::functionKey(6), functionCode(6)},
    {scan::functionKey(7), functionCode(7)},   {scan::functionKey(8), functionCode(8)},
    {scan::functionKey(9), functionCode(9)},   {scan::functionKey(10), functionCode(10)},
    {scan::functionKey(11), functionCode(11)}, {scan::functionKey(12), functionCode(12)},
    {scan::kCtrlLeft, C::kWordLeft},           {scan::kCtrlEnd, C::kDeleteToEnd},
    {scan::kCtrlRight, C::kWordRight},         {scan::kHome, C::kHome},
    {scan::kCtrlHome, C::kCtrlHome},           {scan::kEnd, C::kEnd},
    {scan::kIns, C::kToggleInsert},            {scan::kCtrlPgDn, C::kCtrlPgDn},
    {scan::kRight, C::kRight},                 {scan::kLeft, C::kLeft},
    {scan::kUp, C::kUp},                       {scan::kDown, C::kDown},
    {scan::kDel, C::kDelete},
};
static_assert(std::size(kExtendedKeys) == 25);
static_assert(functionCode(12) == C::kF12);

// The control table: what a byte below 20h stands for when it is not the
// editing code of its own value.
struct ControlByte {
  uint8_t byte;
  EditCode code;
};
constexpr ControlByte kControlBytes[] = {
    {ctrl('A'), C::kCharacter}, {ctrl('D'), C::kCharacter}, {ctrl('O'), C::kCharacter},
    {ctrl('P'), C::kCharacter}, {ctrl('Q'), C::kCharacter}, {ctrl('S'), C::kCharacter},
    {ctrl('V'), C::kCharacter}, {ctrl('W'), C::kCharacter}, {ctrl('X'), C::kCharacter},
    {ctrl('Y'), C::kCharacter}, {ctrl('Z'), C::kCharacter},
    {ascii::kNul, C::kZeroByte}, {ascii::kEsc, C::kClearLine},
};

EditCode controlCode(uint8_t byte) {
  for (const ControlByte& c : kControlBytes)
    if (c.byte == byte) return c.code;
  return static_cast<EditCode>(byte);
}

// The character codes of the two enhanced-keyboard services that mark an
// extended key along with a scan code.
constexpr uint8_t kEnhancedExtended[] = {0xE0, 0xF0};

constexpr Reach F = Reach::kForward, R = Reach::kAlongRow, M = Reach::kMovesOver;

// The action table: editing code, insert mode switched off first, the line
// brought into view first, how far back the cursor goes, the action.
constexpr Binding kBindings[] = {
    {C::kWordLeft, true, false, M, &edit::wordLeft},
    {C::kBreak, true, false, F, &edit::breakLine},
    {C::kDeleteToEnd, true, false, F, &edit::deleteToEnd},
    {C::kWordRight, true, false, F, &edit::wordRight},
    {C::kCtrlEnter, true, false, F, &edit::nothing},
    {C::kHome, true, false, M, &edit::home},
    {C::kEnter, true, true, F, &edit::finishLine},
    {C::kEnd, true, false, F, &edit::end},
    {C::kClearLine, true, false, M, &edit::clearLine},
    {C::kRight, true, false, F, &edit::right},
    {C::kLeft, true, false, M, &edit::left},
    {C::kBackspace, false, false, R, &edit::backspace},
    {C::kTab, false, false, F, &edit::tab},
    {C::kToggleInsert, false, false, F, &edit::toggleInsert},
    {C::kToggleKeyLine, false, false, M, &edit::toggleKeyLine},
    {C::kDelete, false, false, F, &edit::deleteAtPosition},
};
constexpr Binding kFunctionKey = {C::kF1, false, false, F, &edit::nothing};
constexpr Binding kRefused = {C::kOtherExtendedKey, false, false, F, &edit::refuse};

constexpr bool isFunctionKey(EditCode code) { return code >= C::kF1 && code <= C::kF12; }

}  // namespace

EditCode classifyKey(host::KeyCode key, uint8_t* character) {
  if (key.character == 0 && key.scan == 0) return C::kBreak;  // Ctrl+Break
  const bool extended = key.character == 0 || key.character == kEnhancedExtended[0] ||
                        key.character == kEnhancedExtended[1];
  if (key.scan != 0 && extended) {
    for (const ExtendedKey& e : kExtendedKeys)
      if (e.scan == key.scan) return e.code;
    return C::kOtherExtendedKey;
  }
  *character = key.character;
  return classifyByte(key.character);
}

EditCode classifyByte(uint8_t byte) { return ascii::isControl(byte) ? controlCode(byte) : C::kCharacter; }

const Binding& bindingFor(EditCode code) {
  for (const Binding& b : kBindings)
    if (b.code == code) return b;
  return isFunctionKey(code) ? kFunctionKey : kRefused;
}

}  // namespace zolf::console
