/*
 * Checks which keys KeyDecoder makes of given bytes, how it waits on an incomplete sequence and
 * how it marks cursor position reports. Most checks are table rows that go through decodeInPieces,
 * which feeds the bytes whole or cut up, calls finish() and returns the bare keys. The main table
 * is run twice, once whole and once cut up, so a row added to it must hold for every split. The
 * tests that build a decoder of their own look at what that helper hides: the output between
 * feeds, the report fields or other options.
 */
#include "posix/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/ascii.h"
#include "ports/scan_codes.h"

namespace zolf::host {
namespace {

struct Case {
  const char* name;
  // A row with a NUL in it needs a string built with a length, as std::string(1, '\0'), because a
  // string made from a plain literal ends before the first NUL.
  std::string bytes;
  std::vector<KeyCode> keys;  // after the bytes and then no more within the wait
};

constexpr KeyCode ext(uint8_t scan) { return KeyCode{0, scan}; }
// Scan code 0 sets a typed character apart from a key with a scan code of its own, so ch(0x08) for
// Ctrl+H and kBackspace compare as different keys.
constexpr KeyCode ch(uint8_t c) { return KeyCode{c, 0}; }
// Takes lower-case letters only, as the index is the distance from 'a': 'a' gives 0 and 'z' gives
// 25. The row for Alt with Shift+Z therefore expects altLetter('z').
constexpr KeyCode altLetter(char c) { return ext(scan::kLetters[static_cast<size_t>(c - 'a')]); }
constexpr KeyCode kEsc{ascii::kEsc, scan::kEsc};
constexpr KeyCode kEnter{ascii::kCr, scan::kEnter};
constexpr KeyCode kTab{ascii::kTab, scan::kTab};
constexpr KeyCode kBackspace{ascii::kBackspace, scan::kBackspace};
// A row with kBad expects one key to come out, the refused one; bytes that yield no key at all
// have an empty list instead.
const KeyCode kBad = kUnlistedKey;

// Built on the first call and shared by the tests that walk it. Where a hex digit follows a hex
// escape, the literal is split in two, as in "\x80" "a": written together, the escape would take
// in the letter as well.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // Cursor keys in both forms, as xterm and tmux send them.
      {"up csi", "\033[A", {ext(scan::kUp)}},
      {"down ss3", "\033OB", {ext(scan::kDown)}},
      {"right csi", "\033[C", {ext(scan::kRight)}},
      {"left ss3", "\033OD", {ext(scan::kLeft)}},
      {"home csi H", "\033[H", {ext(scan::kHome)}},
      {"home ss3 H", "\033OH", {ext(scan::kHome)}},
      {"home 1~", "\033[1~", {ext(scan::kHome)}},
      {"home 7~", "\033[7~", {ext(scan::kHome)}},
      {"end csi F", "\033[F", {ext(scan::kEnd)}},
      {"end 4~", "\033[4~", {ext(scan::kEnd)}},
      {"end 8~", "\033[8~", {ext(scan::kEnd)}},
      {"ins", "\033[2~", {ext(scan::kIns)}},
      {"del", "\033[3~", {ext(scan::kDel)}},
      {"pgup", "\033[5~", {ext(scan::kPgUp)}},
      {"pgdn", "\033[6~", {ext(scan::kPgDn)}},
      // Function keys.
      {"f1 ss3", "\033OP", {ext(scan::kF1)}},
      {"f4 ss3", "\033OS", {ext(scan::functionKey(4))}},
      {"f1 11~", "\033[11~", {ext(scan::kF1)}},
      {"f5", "\033[15~", {ext(scan::functionKey(5))}},
      {"f6", "\033[17~", {ext(scan::functionKey(6))}},
      {"f10", "\033[21~", {ext(scan::kF10)}},
      {"f11", "\033[23~", {ext(scan::kF11)}},
      {"f12", "\033[24~", {ext(scan::kF12)}},
      {"f1 linux console", "\033[[A", {ext(scan::kF1)}},
      {"f5 linux console", "\033[[E", {ext(scan::functionKey(5))}},
      // Ctrl with the keys the editor knows.
      {"ctrl left", "\033[1;5D", {ext(scan::kCtrlLeft)}},
      {"ctrl right", "\033[1;5C", {ext(scan::kCtrlRight)}},
      {"ctrl end", "\033[1;5F", {ext(scan::kCtrlEnd)}},
      {"ctrl home", "\033[1;5H", {ext(scan::kCtrlHome)}},
      {"ctrl pgdn", "\033[6;5~", {ext(scan::kCtrlPgDn)}},
      {"ctrl home 1;5~", "\033[1;5~", {ext(scan::kCtrlHome)}},
      {"ctrl left ss3 modifier", "\033O5D", {ext(scan::kCtrlLeft)}},
      {"ctrl right rxvt", "\033Oc", {ext(scan::kCtrlRight)}},
      {"ctrl pgdn rxvt", "\033[6^", {ext(scan::kCtrlPgDn)}},
      {"ctrl shift left counts as ctrl", "\033[1;6D", {ext(scan::kCtrlLeft)}},
      {"shift left is left", "\033[1;2D", {ext(scan::kLeft)}},
      {"shift right rxvt is right", "\033[c", {ext(scan::kRight)}},
      {"shift tab", "\033[Z", {ext(scan::kTab)}},
      // Recognised keys the editor has no use for.
      {"ctrl up", "\033[1;5A", {kBad}},
      {"alt left", "\033[1;3D", {kBad}},
      {"alt left by escape prefix", "\033\033[D", {kBad}},
      {"ctrl pgup", "\033[5;5~", {kBad}},
      {"shift f1", "\033[1;2P", {kBad}},
      {"shift f5", "\033[15;2~", {kBad}},
      {"unknown tilde number", "\033[99~", {kBad}},
      {"unknown final", "\033[1;5u", {kBad}},
      {"private sequence", "\033[?1;2c", {kBad}},
      {"keypad begin", "\033[E", {kBad}},
      {"paste markers carry no key", "\033[200~ab\033[201~", {ch('a'), ch('b')}},
      // Keypad in application mode.
      {"keypad enter", "\033OM", {kEnter}},
      {"keypad digit", "\033Ow", {ch('7')}},
      {"keypad plus", "\033Ok", {ch('+')}},
      // Alt with a letter: the letter's PC scan code.
      {"alt a", "\033a", {altLetter('a')}},
      {"alt shift z", "\033Z", {altLetter('z')}},
      {"alt q", "\033q", {altLetter('q')}},
      {"alt m", "\033m", {altLetter('m')}},
      {"alt digit", "\0337", {kBad}},
      {"alt e acute", "\033\xC3\xA9", {kBad}},
      // Esc alone and Esc before other keys.
      {"lone esc", "\033", {kEsc}},
      {"two escs", "\033\033", {kEsc, kEsc}},
      {"esc then enter", "\033\r", {kEsc, kEnter}},
      {"esc then erase", "\033\x7F", {kEsc, kBackspace}},
      {"esc esc then letter", "\033\033x", {kEsc, altLetter('x')}},
      {"esc bracket alone is alt bracket", "\033[", {kBad}},
      {"sequence broken by a control byte", "\033[1;\r", {kBad, kEnter}},
      // Single bytes.
      {"enter", "\r", {kEnter}},
      {"tab", "\t", {kTab}},
      {"erase is backspace", "\x7F", {kBackspace}},
      {"ctrl h stays ctrl h", "\x08", {ch(0x08)}},
      {"ctrl c", "\x03", {ch(0x03)}},
      {"line feed", "\n", {ch(0x0A)}},
      {"ctrl z", "\x1A", {ch(0x1A)}},
      {"nul is not ctrl break", std::string(1, '\0'), {KeyCode{ascii::kNul, scan::kDigit2}}},
      {"ascii", "aZ~ ", {ch('a'), ch('Z'), ch('~'), ch(' ')}},
      // Typed UTF-8: code page 437 characters are taken, others refused.
      {"e acute", "\xC3\xA9", {ch(0x82)}},
      {"house glyph is 7F", "\xE2\x8C\x82", {ch(0x7F)}},
      {"box drawing", "\xE2\x95\x94", {ch(0xC9)}},
      {"nbsp", "\xC2\xA0", {ch(0xFF)}},
      {"euro refused", "\xE2\x82\xAC", {kBad}},
      {"smiley of 01h refused", "\xE2\x98\xBA", {kBad}},
      {"emoji refused", "\xF0\x9F\x98\x80", {kBad}},
      {"stray continuation", "\x80" "a", {kBad, ch('a')}},
      {"overlong refused", "\xC0\xA0", {kBad, kBad}},
      {"surrogate refused", "\xED\xA0\x80", {kBad, kBad, kBad}},
      {"truncated then ascii", "\xC3" "a", {kBad, ch('a')}},
      {"truncated at the end", "\xE2\x95", {kBad}},
      // Keys that come together.
      {"pasted mix", "ab\033[Dc\r", {ch('a'), ch('b'), ext(scan::kLeft), ch('c'), kEnter}},
  };
  return table;
}

// The cuts are offsets into bytes, ascending and not past its end, because each piece runs from
// the cut before it. For the three bytes of Esc [ A, cuts {1, 2} feed one byte at a time, and an
// empty list feeds them all at once.
std::vector<KeyCode> decodeInPieces(const std::string& bytes, const std::vector<size_t>& cuts) {
  KeyDecoder decoder({0x7F, true});
  std::vector<DecodedKey> out;
  size_t from = 0;
  for (size_t cut : cuts) {
    decoder.feed(std::string_view(bytes).substr(from, cut - from), &out);
    from = cut;
  }
  decoder.feed(std::string_view(bytes).substr(from), &out);
  // Rows that end in the middle of a sequence get their last key only here: a lone Esc becomes the
  // Esc key, and E2h 95h without a third byte becomes one refused key.
  decoder.finish(&out);
  EXPECT_FALSE(decoder.incomplete());
  std::vector<KeyCode> keys;
  // Only the key is kept, so a cursor report would look like any refused key here; the report
  // tests read DecodedKey themselves.
  for (const DecodedKey& k : out) keys.push_back(k.key);
  return keys;
}

TEST(KeyDecoder, DecodesTheTable) {
  for (const Case& c : cases()) EXPECT_EQ(decodeInPieces(c.bytes, {}), c.keys) << c.name;
}

// A cut is only a pause between two reads, since finish() comes after the last piece. Esc cut off
// from "[A" must still give the Up key, not Esc and two characters.
TEST(KeyDecoder, SplitAnywhereGivesTheSameKeys) {
  for (const Case& c : cases()) {
    // Both pieces hold at least one byte; a row of a single byte has no cut and skips this loop.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut)
      EXPECT_EQ(decodeInPieces(c.bytes, {cut}), c.keys) << c.name << " cut at " << cut;
    std::vector<size_t> everyByte;
    for (size_t i = 1; i < c.bytes.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(decodeInPieces(c.bytes, everyByte), c.keys) << c.name << " byte by byte";
  }
}

TEST(KeyDecoder, IncompleteSequenceWaitsUntilFinished) {
  KeyDecoder decoder({0x7F, true});
  std::vector<DecodedKey> out;
  // Esc may be the key itself or the start of a sequence, so nothing comes out until more bytes or
  // finish() decide it.
  decoder.feed("\033", &out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(decoder.incomplete());
  decoder.feed("[", &out);
  EXPECT_TRUE(out.empty());
  decoder.feed("B", &out);
  // An ASSERT, because the next line indexes out and must not run on an empty vector.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, ext(scan::kDown));
  EXPECT_FALSE(decoder.incomplete());

  // The decoder appends to out, so it is emptied before counting again. The x comes out at once,
  // while the Esc behind it waits.
  out.clear();
  decoder.feed("x\033", &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(decoder.incomplete());
  decoder.finish(&out);  // nothing followed within the wait
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].key, kEsc);
}

TEST(KeyDecoder, CursorReportIsMarked) {
  KeyDecoder decoder({0x7F, true});
  std::vector<DecodedKey> out;
  // The final R completes the sequence, so the report comes out without finish().
  decoder.feed("\033[12;40R", &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].cursorReport);
  EXPECT_EQ(out[0].reportRow, 12);
  EXPECT_EQ(out[0].reportColumn, 40);
  // The key of a report is the refused key, so only cursorReport tells the two apart; a caller has
  // to look at it first.
  EXPECT_EQ(out[0].key, kBad);
}

// What the terminal sends of itself: no key, also right behind an Esc.
TEST(KeyDecoder, ReportsOfTheTerminalAreNoKeys) {
  // In the X10 form three bytes follow the M, here a space and two exclamation marks, and the b
  // after them is a typed key again. An empty list means that not even finish() brings out a key
  // for the cut-off report.
  const Case reports[] = {
      {"x10 mouse", "a\033[M !!b", {ch('a'), ch('b')}},
      {"x10 mouse bytes past 7Fh", "\033[M \xff\xa0" "b", {ch('b')}},
      {"x10 mouse cut off", "\033[M ", {}},
      {"sgr mouse press and release", "\033[<0;3;4M\033[<0;3;4mb", {ch('b')}},
      {"urxvt mouse", "\033[32;3;4Mb", {ch('b')}},
      {"focus in and out", "\033[I\033[Ob", {ch('b')}},
      {"paste marker behind an esc", "\033\033[200~a\033[201~", {kEsc, ch('a')}},
      {"mouse behind an esc", "\033\033[<0;3;4M", {kEsc}},
      {"focus behind an esc", "\033\033[I", {kEsc}},
      {"x10 mouse behind an esc", "\033\033[M !!", {kEsc}},
  };
  for (const Case& c : reports) EXPECT_EQ(decodeInPieces(c.bytes, {}), c.keys) << c.name;
}

TEST(KeyDecoder, CursorReportBehindAnEscIsStillAReport) {
  KeyDecoder decoder({0x7F, true});
  std::vector<DecodedKey> out;
  // The first Esc is a key and the second opens the report. Before a cursor key the same pair is
  // read differently: the table expects Esc Esc [ D to be a single refused key.
  decoder.feed("\033\033[10;1R", &out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].key, kEsc);
  EXPECT_FALSE(out[0].cursorReport);
  EXPECT_TRUE(out[1].cursorReport);
  EXPECT_EQ(out[1].reportRow, 10);
  EXPECT_EQ(out[1].reportColumn, 1);
}

// With 08h as the erase byte the two bytes trade roles: 08h gives Backspace, and 7Fh is an
// ordinary character.
TEST(KeyDecoder, EraseCharacterOfTheTerminalIsBackspace) {
  KeyDecoder decoder({0x08, true});
  std::vector<DecodedKey> out;
  decoder.feed("\x08\x7F", &out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].key, kBackspace);
  EXPECT_EQ(out[1].key, ch(0x7F));  // then Ctrl+Backspace: the character 7Fh
}

TEST(KeyDecoder, Latin1WhenNotUtf8) {
  KeyDecoder decoder({0x7F, false});
  std::vector<DecodedKey> out;
  // Each byte is a character by itself. Read as UTF-8, E9h would open a three-byte character and
  // nothing would come out before finish(), so two keys here show that the option took effect.
  decoder.feed("\xE9\xA4", &out);  // e acute, currency sign (not in code page 437)
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].key, ch(0x82));
  EXPECT_EQ(out[1].key, kBad);
}

}  // namespace
}  // namespace zolf::host
