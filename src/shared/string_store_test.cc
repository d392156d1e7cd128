/*
 * Checks how the string store counts room, moves and copies texts, closes holes, shares its space
 * with file blocks and detects damage. Each test builds its own store, so none depends on what
 * another left behind. The expected values are exact byte counts, which change if the room taken
 * by a text changes.
 */
#include "shared/string_store.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/run_error_testing.h"

namespace zolf {
namespace {

// The store as the tests make it: variables 1 to 2000 stand for lines, the
// two after them for names.
constexpr Owner kLines = 2000;
constexpr Owner kFirstName = kLines + 1;
constexpr Owner kSecondName = kLines + 2;

StringStore makeStore(uint16_t size = StringStore::kFullSize) { return StringStore(kSecondName, size); }

// Goes by way of a temporary, so the text is moved into the line, not copied; an error from either
// step reaches the test.
void storeLine(StringStore& s, Owner line, const std::string& text) { s.store(line, s.newTemporary(text)); }

// Neighbouring lengths show the rounding: 30 needs 30 + 2 = 32, while 31 becomes 32 and needs 34.
TEST(StringStore, TextTakesItsLengthRoundedUpToEvenPlusTwo) {
  struct Case {
    uint16_t length;
    uint32_t room;
  } cases[] = {{1, 4}, {2, 4}, {30, 32}, {31, 34}, {255, 258}};
  for (const Case& c : cases) {
    StringStore s = makeStore();
    storeLine(s, 1, std::string(c.length, 'x'));
    EXPECT_EQ(StringStore::kFullSize - s.freeBytes(), c.room) << c.length;
  }
}

TEST(StringStore, EmptyTextsTakeNoRoom) {
  StringStore s = makeStore();
  for (Owner k = 1; k <= kLines; ++k) storeLine(s, k, "");
  EXPECT_EQ(s.freeBytes(), StringStore::kFullSize);
}

TEST(StringStore, StoringATemporaryMovesItAndCopiesAVariable) {
  StringStore s = makeStore();
  const Owner t = s.newTemporary(std::string_view("abc"));
  const uint16_t at = s.descriptor(t).offset;
  s.store(kFirstName, t);
  EXPECT_EQ(s.descriptor(kFirstName).offset, at);
  EXPECT_EQ(s.descriptor(t).length, 0);
  s.store(kSecondName, kFirstName);
  EXPECT_NE(s.descriptor(kSecondName).offset, at);
  EXPECT_EQ(s.text(kSecondName), "abc");
  EXPECT_EQ(s.text(kFirstName), "abc");
  s.check();
}

TEST(StringStore, CompactionKeepsEveryOwnersText) {
  StringStore s = makeStore(1000);
  // Fill with texts, free every other one, then ask for a piece that only
  // fits once the holes are slid together.
  for (Owner k = 1; k <= 20; ++k) storeLine(s, k, std::string(40, static_cast<char>('a' + k)));
  // Twenty texts of 42 bytes take 840 and leave 160; the ten releases add 420 in holes of 42. The
  // 302 bytes needed next fit the total of 580 but no single gap.
  for (Owner k = 1; k <= 20; k += 2) s.release(k);
  storeLine(s, 100, std::string(300, 'Z'));
  for (Owner k = 2; k <= 20; k += 2) EXPECT_EQ(s.text(k), std::string(40, static_cast<char>('a' + k)));
  EXPECT_EQ(s.text(100), std::string(300, 'Z'));
  s.check();
}

TEST(StringStore, FullStoreRaisesOutOfStringSpaceAndKeepsStoredTexts) {
  StringStore s = makeStore(100);
  storeLine(s, 1, std::string(46, 'a'));  // 48
  storeLine(s, 2, std::string(46, 'b'));  // 96
  // With 96 of 100 bytes in use, three letters need 4 + 2 = 6 against the 4 left.
  EXPECT_EQ(errorOf([&] { storeLine(s, 3, "ccc"); }), err::kOutOfStringSpace);
  EXPECT_EQ(s.text(1), std::string(46, 'a'));
  s.releaseTemporaries();
  storeLine(s, 3, "c");  // 4 bytes fit exactly
}

TEST(StringStore, FileBlocksShareTheRoomWithTexts) {
  StringStore s = makeStore(1000);
  storeLine(s, 1, std::string(398, 'a'));  // 400 at the bottom
  const uint16_t block = s.allocateFileBlock(554);
  // The block is cut from the top end and starts at 446, which leaves 446 - 400 = 46 bytes between
  // it and the text.
  EXPECT_EQ(block, 1000 - 554);
  EXPECT_EQ(errorOf([&] { s.allocateFileBlock(100); }), err::kOutOfMemory);
  storeLine(s, 2, std::string(44, 'b'));  // 46 of the 46 left
  EXPECT_EQ(errorOf([&] { storeLine(s, 3, "c"); }), err::kOutOfStringSpace);
  s.releaseTemporaries();
  s.releaseFileBlock(block);
  storeLine(s, 3, std::string(500, 'c'));  // the freed block's room comes back
  EXPECT_EQ(s.freeBytes(), 1000u - 400 - 46 - 502);
  s.check();
}

TEST(StringStore, ABrokenBackReferenceIsStringSpaceCorrupt) {
  StringStore s = makeStore(200);
  storeLine(s, 1, "abcd");
  const uint16_t at = s.descriptor(1).offset;
  // The two bytes ahead of a text name its owner, so this breaks the match with variable 1.
  s.at(at - 2)[0] = 8;  // now claims variable 4 as its owner
  EXPECT_EQ(errorOf([&] { s.release(1); }), err::kStringSpaceCorrupt);
  EXPECT_EQ(errorOf([&] { s.check(); }), err::kStringSpaceCorrupt);
}

}  // namespace
}  // namespace zolf
