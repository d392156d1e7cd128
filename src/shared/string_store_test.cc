#include "shared/string_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(StringStore, PlacedBytesTakeTheRoomThatStoringANewTemporaryWould) {
  // Two stores of 100 bytes made alike: bytes placed into a slot of one and
  // a new temporary of them stored into the same slot of the other give the
  // same descriptors, the same free room and the same error.
  struct Case {
    const char* what;
    std::vector<std::string> before;  ///< stored into slots 1, 2, ... first
    Owner released;                   ///< then released (0: none)
    Owner target;
    std::string bytes;
  } cases[] = {
      {"room to spare after the last text", {std::string(46, 'a')}, 0, 2, std::string(20, 'p')},
      {"the room after the last text filled exactly", {std::string(46, 'a')}, 0, 2, std::string(50, 'p')},
      {"one byte more than the room there", {std::string(46, 'a')}, 0, 2, std::string(51, 'p')},
      {"after the region's end was filled exactly", {std::string(46, 'a'), std::string(50, 'b')}, 0, 3, "p"},
      {"a hole below, none above", {std::string(46, 'a'), std::string(50, 'b')}, 1, 3, std::string(30, 'p')},
      {"into a slot that holds a text", {std::string(46, 'a'), "b"}, 0, 1, std::string(10, 'p')},
      {"no bytes", {std::string(46, 'a')}, 0, 2, ""},
  };
  for (const Case& c : cases) {
    StringStore placed = makeStore(100);
    StringStore stored = makeStore(100);
    for (size_t i = 0; i < c.before.size(); ++i) {
      storeLine(placed, static_cast<Owner>(i + 1), c.before[i]);
      storeLine(stored, static_cast<Owner>(i + 1), c.before[i]);
    }
    if (c.released != 0) {
      placed.release(c.released);
      stored.release(c.released);
    }
    const uint16_t placedError = errorOf([&] { placed.placeText(c.target, c.bytes); });
    const uint16_t storedError = errorOf([&] { storeLine(stored, c.target, c.bytes); });
    EXPECT_EQ(placedError, storedError) << c.what;
    if (storedError != 0) continue;
    EXPECT_EQ(placed.descriptor(c.target).offset, stored.descriptor(c.target).offset) << c.what;
    EXPECT_EQ(placed.text(c.target), c.bytes) << c.what;
    EXPECT_EQ(placed.freeBytes(), stored.freeBytes()) << c.what;
    // The next text goes where the other store's goes too.
    const uint16_t nextError = errorOf([&] { placed.placeText(kFirstName, "n"); });
    EXPECT_EQ(nextError, errorOf([&] { storeLine(stored, kFirstName, "n"); })) << c.what;
    EXPECT_EQ(placed.descriptor(kFirstName).offset, stored.descriptor(kFirstName).offset) << c.what;
    placed.check();
  }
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
