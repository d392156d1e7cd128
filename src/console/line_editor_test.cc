#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/ascii.h"
#include "ports/scan_codes.h"
#include "testing/fake_dos.h"
#include "testing/fake_keyboard.h"
#include "testing/fake_screen.h"
#include "testing/key_feeder.h"

namespace zolf::console {
namespace {

using namespace host::scan;

host::KeyCode ch(char c) { return {static_cast<uint8_t>(c), 0}; }
host::KeyCode ext(uint8_t scan) { return {0, scan}; }
const host::KeyCode kEnterKey{ascii::kCr, kEnter}, kBackspaceKey{ascii::kBackspace, kBackspace},
    kTabKey{ascii::kTab, kTab}, kEscKey{ascii::kEsc, kEsc}, kShiftTab{0, kTab};
const host::KeyCode kCtrlC{ascii::ctrl('C'), kLetterC}, kCtrlBackspace{ascii::kDel, kBackspace},
    kCtrlG{ascii::ctrl('G'), 0};

struct Editing : ::testing::Test {
  host::FakeKeyboard keyboard;
  host::FakeScreen screen;
  host::FakeDos dos;  // no file is used
  RunState run;
  host::ScreenModel model{screen};
  Console console{dos, model, run};
  LineEditor editor{console};

  std::string type(std::initializer_list<host::KeyCode> keys, std::string_view text = {}) {
    keyboard = host::FakeKeyboard{};
    keyboard.slowKeys = 1000;
    for (char c : text) keyboard.keys.push_back(ch(c));
    keyboard.keys.insert(keyboard.keys.end(), keys.begin(), keys.end());
    keyboard.keys.push_back(kEnterKey);
    return feedKeys(editor, keyboard);
  }
};

TEST_F(Editing, ActionsOfTheEditingKeys) {
  const struct {
    std::string_view typed;
    std::vector<host::KeyCode> keys;
    std::string_view stored;
  } cases[] = {
      {"abc", {ext(kLeft), ch('X')}, "abX"},                    // overwrite
      {"abc", {ext(kLeft), ext(kIns), ch('X')}, "abXc"},        // insert
      {"abc", {ext(kHome), ext(kDel)}, "bc"},
      {"abc", {ext(kDel)}, "abc"},                              // nothing at the end
      {"abc", {kBackspaceKey}, "ab"},
      {"abc", {ext(kHome), kBackspaceKey}, "bc"},                  // at position 0 deletes the first byte
      {"", {kBackspaceKey}, ""},
      {"abc", {kEscKey}, ""},
      {"one two", {ext(kCtrlLeft), ext(kCtrlEnd)}, "one "},
      {"one two", {ext(kHome), ext(kCtrlRight), ch('T')}, "one Two"},
      {"abc", {ext(kRight), ch('d')}, "abc d"},                 // Right at the end adds a blank
      {"abcde", {kTabKey, ch('x')}, "abcde   x"},                  // Tab at 5 places 3 blanks
      {"abcdefgh", {kTabKey, ch('x')}, "abcdefgh        x"},       // at 8 it places 8
      {"ab", {ext(kHome), ext(kIns), kTabKey}, "        ab"},      // Tab inserts in insert mode
      {"ab", {ext(kIns), ext(kHome), kTabKey}, "        "},        // Home switched insert off
      {"ab", {ext(kIns), ext(kLeft), ch('X')}, "aX"},           // Left switches insert off: X overwrites
      {"abc", {ext(kHome), ext(kEnd), ch('d')}, "abcd"},
      {"abc", {ext(kF1)}, "abc"},
      {"abc", {kCtrlBackspace}, "abc\x7f"},                      // Ctrl+Backspace's 7Fh is a character
      {"ab", {ch(ascii::ctrl('A')), ch(ascii::kCtrlZ)}, "ab\x01\x1a"},  // control characters are taken
  };
  for (const auto& c : cases) {
    keyboard = host::FakeKeyboard{};
    keyboard.slowKeys = 1000;
    for (char k : c.typed) keyboard.keys.push_back(ch(k));
    for (const auto& k : c.keys) keyboard.keys.push_back(k);
    keyboard.keys.push_back(kEnterKey);
    const std::string stored = feedKeys(editor, keyboard);
    EXPECT_EQ(stored, c.stored) << c.typed;
  }
}

TEST_F(Editing, BellKeysChangeNothing) {
  const std::initializer_list<host::KeyCode> bellKeys = {ext(kUp), ext(kPgUp), kCtrlG, kShiftTab};
  EXPECT_EQ(type(bellKeys, "abc"), "abc");
  EXPECT_EQ(screen.bells, 4);
  screen.bells = 0;
  EXPECT_EQ(type({kBackspaceKey}, ""), "");
  EXPECT_EQ(screen.bells, 0);
}

TEST_F(Editing, AFullLineRefusesTheWholeGroup) {
  std::string full(255, 'a');
  EXPECT_EQ(type({ch('b')}, full), full);
  EXPECT_EQ(screen.bells, 1);
  // In overwrite mode inside a full line a character replaces a byte.
  std::string replaced = full;
  replaced[0] = 'b';
  EXPECT_EQ(type({ext(kHome), ch('b')}, full), replaced);
}

TEST_F(Editing, KeysThatArriveTogetherAreTakenOrRefusedAsAGroup) {
  // 250 bytes typed slowly, then 10 more arrive together: the group would
  // pass 255 bytes and is refused whole, with one bell, although 5 would fit.
  keyboard = host::FakeKeyboard{};
  keyboard.slowKeys = 251;  // a pause after the last a as well
  for (int i = 0; i < 250; ++i) keyboard.keys.push_back(ch('a'));
  for (int i = 0; i < 10; ++i) keyboard.keys.push_back(ch('b'));
  keyboard.keys.push_back(kEnterKey);
  EXPECT_EQ(feedKeys(editor, keyboard), std::string(250, 'a'));
  EXPECT_EQ(screen.bells, 1);
}

TEST_F(Editing, BreakMovesToTheEndThenBreaks) {
  keyboard.keys = {ch('a'), ch('b'), ext(kHome), kCtrlC};
  EXPECT_THROW(feedKeys(editor, keyboard), EditBroken);
  EXPECT_EQ(editor.state().position, 2);
}

}  // namespace
}  // namespace zolf::console
