// What the screen shows of the edit line, on a screen that keeps its cells:
// the line wrapped at the margin, the window scrolled under it, the line
// drawn again from a fresh row, and the line handed back at Enter.
#include "console/line_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/line_editor.h"
#include "ports/ascii.h"
#include "ports/scan_codes.h"
#include "testing/fake_dos.h"
#include "testing/fake_keyboard.h"
#include "testing/fake_screen.h"
#include "testing/key_feeder.h"

namespace zolf::console {
namespace {

using namespace host::scan;

host::KeyCode ext(uint8_t scan) { return {0, scan}; }
const host::KeyCode kEnterKey{ascii::kCr, kEnter}, kBackspaceKey{ascii::kBackspace, kBackspace};
const std::string kPrompt = "name? ";  // the line starts in column 7
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

/// The edit has taken every key and waits for the next one.
struct Waiting {};

// One edit on a screen of width by height, the cursor in column 1 of
// startRow: the prompt, then the typed text and the keys, one at a time,
// until the editor waits for the next key.
struct Session {
  host::FakeScreen screen;
  host::FakeKeyboard keyboard;
  host::FakeDos dos;  // no file is used
  RunState run;
  host::ScreenModel model{screen};
  Console console{dos, model, run};
  /// Runs at each look while the editor waits for a key, where the run
  /// makes its statement check.
  std::function<void()> whileWaiting;
  LineEditor editor{console};

  Session(int width, int height, int startRow) {
    screen.width = width;
    screen.height = height;
    screen.startRow = startRow;
    std::memset(screen.cells, ' ', sizeof screen.cells);
    console.setUp();
    keyboard.slowKeys = 1000;
  }
  /// Types the keys; the answer, or nothing while the editor waits.
  std::string edit(std::string_view text, const std::vector<host::KeyCode>& keys) {
    for (char c : text) keyboard.keys.push_back({static_cast<uint8_t>(c), 0});
    keyboard.keys.insert(keyboard.keys.end(), keys.begin(), keys.end());
    try {
      return feedKeys(editor, keyboard, {}, [this] {
        if (whileWaiting) whileWaiting();
        if (keyboard.next == keyboard.keys.size()) throw Waiting{};
      });
    } catch (const Waiting&) {
      return {};
    }
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> shown;
    for (int r = 0; r < screen.height; ++r) {
      std::string row(reinterpret_cast<const char*>(screen.cells[r]), static_cast<size_t>(screen.width));
      shown.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    }
    return shown;
  }
};

const std::string kTwenty = kAlphabet.substr(0, 20);
const std::vector<host::KeyCode> kSixLefts(6, ext(kLeft));

TEST(LineView, TheLineWrapsAtTheMarginAndTheWindowScrollsUnderIt) {
  auto then = [](std::vector<host::KeyCode> a, const std::vector<host::KeyCode>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* what;
    int height, startRow;
    std::string text;
    std::vector<host::KeyCode> keys;
    std::vector<std::string> rows;
    int cursorRow, cursorColumn;
  } cases[] = {
      {"wrapped", 6, 1, kTwenty, {}, {"name? abcdefghijklmn", "opqrst", "", "", "", ""}, 2, 7},
      {"a full row puts the cursor on the next one", 6, 1, kTwenty.substr(0, 14), {},
       {"name? abcdefghijklmn", "", "", "", "", ""}, 2, 1},
      {"inserted across the wrap", 6, 1, kTwenty, {ext(kHome), ext(kIns), {'X', 0}},
       {"name? Xabcdefghijklm", "nopqrst", "", "", "", ""}, 1, 8},
      {"deleted across the wrap", 6, 1, kTwenty, then(kSixLefts, {kBackspaceKey, ext(kDel)}),
       {"name? abcdefghijklmp", "qrst", "", "", "", ""}, 1, 20},
      {"Home and End step over the wrap", 6, 1, kTwenty, {ext(kHome), ext(kEnd), ext(kLeft), ext(kLeft)},
       {"name? abcdefghijklmn", "opqrst", "", "", "", ""}, 2, 5},
      {"the window scrolls, the last row stays", 6, 5, kTwenty, {},
       {"", "", "", "name? abcdefghijklmn", "opqrst", ""}, 5, 7},
      // Back past the top of the window: the line is drawn again from a
      // fresh row, the stretch from its start filling the window.
      {"drawn again when Home passes the top", 3, 2, kAlphabet, {ext(kHome)},
       {"abcdefghijklmnopqrst", "uvwxyzABCDEFGHIJKLMN", ""}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(20, c.height, c.startRow);
    session.console.putText(kPrompt);
    session.edit(c.text, c.keys);
    EXPECT_EQ(session.rows(), c.rows);
    EXPECT_EQ(session.screen.cursorRow, c.cursorRow);
    EXPECT_EQ(session.screen.cursorColumn, c.cursorColumn);
  }
}

TEST(LineView, AChangeOfTheDisplayDrawsTheLineAgainFromAFreshRow) {
  Session session(20, 6, 1);
  session.console.putText(kPrompt);
  // The window becomes 30 by 4 while the editor waits after ten keys, the
  // terminal's cursor where the line ended; then one more key comes.
  session.whileWaiting = [&session] {
    if (session.keyboard.next < session.keyboard.keys.size() || session.screen.width != 20) return;
    session.screen.changeDisplay(30, 4, 1, 17);
    session.keyboard.keys.push_back({'k', 0});
  };
  session.edit("abcdefghij", {});
  EXPECT_EQ(session.rows(), (std::vector<std::string>{"", "abcdefghijk", "", ""}));
  EXPECT_EQ(session.screen.cursorRow, 2);
  EXPECT_EQ(session.screen.cursorColumn, 12);
}

// After Enter the cursor stands after the last byte of the text, whatever
// the edit position: the line end that follows starts from the row after
// the text, and at the end of the run the screen is handed back there.
TEST(LineView, TheFinishedLineIsHandedBackAfterItsEnd) {
  const struct {
    const char* what;
    std::string text;
    std::vector<host::KeyCode> keys;
    std::vector<std::string> rows;
    int handedBackRow;
  } cases[] = {
      {"Enter on the first row of a wrapped line", kTwenty, {ext(kHome), kEnterKey},
       {"name? abcdefghijklmn", "opqrst", "next", ""}, 4},
      // The cursor stood on the next row already; the line end goes on from there.
      {"a text that fills its last row", kTwenty.substr(0, 14), {kEnterKey},
       {"name? abcdefghijklmn", "", "next", ""}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(20, 5, 1);
    session.console.putText(kPrompt);
    EXPECT_EQ(session.edit(c.text, c.keys), c.text);
    session.console.lineEnd();
    session.console.putText("next");
    session.console.lineEnd();
    session.console.handBack();
    EXPECT_EQ(session.rows(), (std::vector<std::string>{c.rows[0], c.rows[1], c.rows[2], c.rows[3], ""}));
    EXPECT_EQ(session.screen.handedBackRow, c.handedBackRow);
    EXPECT_EQ(session.screen.handedBackColumn, 1);
  }
}

// A printing terminal goes back only along its row: the keys that would move
// over shown text sound the bell, and Backspace erases on its row only.
TEST(LineView, APrintingTerminalRefusesToMoveOverShownText) {
  const struct {
    std::string text;
    std::vector<host::KeyCode> keys;
    std::string answer;
    int bells;
  } cases[] = {
      {"abc", {ext(kHome), ext(kLeft), ext(kCtrlLeft), {ascii::kEsc, 0}, kEnterKey}, "abc", 4},
      {"abc", {kBackspaceKey, kEnterKey}, "ab", 0},
      {kTwenty.substr(0, 14), {kBackspaceKey, kEnterKey}, kTwenty.substr(0, 14), 1},  // the cursor in column 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Session session(20, 5, 1);
    session.screen.printing = true;
    session.console.putText(kPrompt);
    EXPECT_EQ(session.edit(c.text, c.keys), c.answer);
    EXPECT_EQ(session.screen.bells, c.bells);
  }
}

}  // namespace
}  // namespace zolf::console
