/*
 * Checks the string store's room accounting, moves and copies, compaction, sharing with file
 * blocks and error cases, then the line table's bounds. Small stores of 100 to 1000 bytes make
 * exact fits and shortages easy to reach, and the expected figures follow from each text's
 * even-rounded length plus 2.
 */
#include "shared/string_store.h"

#include <gtest/gtest.h>

#include <string>

#include "program/line_table.h"
#include "testing/run_error_testing.h"

namespace zolf {
namespace {

// The temporary is made before store() runs, so when its room cannot be found the slot keeps its
// former text.
void storeLine(StringStore& s, int slot, const std::string& text) {
  s.store(StringStore::slotOwner(slot), s.newTemporary(text));
}

TEST(StringStore, TextTakesItsLengthRoundedUpToEvenPlusTwo) {
  struct Case {
    uint16_t length;
    uint32_t room;
  } cases[] = {{1, 4}, {2, 4}, {30, 32}, {31, 34}, {255, 258}};
  // A fresh store for each length keeps the difference in free bytes down to one text.
  for (const Case& c : cases) {
    StringStore s;
    storeLine(s, 1, std::string(c.length, 'x'));
    EXPECT_EQ(StringStore::kFullSize - s.freeBytes(), c.room) << c.length;
  }
}

TEST(StringStore, EmptyTextsTakeNoRoom) {
  StringStore s;
  // Far more than eight temporaries pass through here, which works because each store() hands its
  // temporary back.
  for (int k = 1; k <= 2000; ++k) storeLine(s, k, "");
  EXPECT_EQ(s.freeBytes(), StringStore::kFullSize);
}

TEST(StringStore, StoringATemporaryMovesItAndCopiesAVariable) {
  StringStore s;
  const Owner t = s.newTemporary(std::string_view("abc"));
  const uint16_t at = s.descriptor(t).offset;
  s.store(StringStore::kLoadName, t);
  EXPECT_EQ(s.descriptor(StringStore::kLoadName).offset, at);
  EXPECT_EQ(s.descriptor(t).length, 0);
  s.store(StringStore::kSaveName, StringStore::kLoadName);
  // The first text fills bytes 0 to 5, so the copy's bytes start at 8 rather than 2.
  EXPECT_NE(s.descriptor(StringStore::kSaveName).offset, at);
  EXPECT_EQ(s.text(StringStore::kSaveName), "abc");
  EXPECT_EQ(s.text(StringStore::kLoadName), "abc");
  s.check();
}

TEST(StringStore, CompactionKeepsEveryOwnersText) {
  StringStore s(1000);
  // Fill with texts, free every other one, then ask for a piece that only
  // fits once the holes are slid together.
  for (int k = 1; k <= 20; ++k) storeLine(s, k, std::string(40, static_cast<char>('a' + k)));
  // Twenty pieces of 42 fill 840 bytes. This leaves ten separate holes of 42 and a tail of 160,
  // none of which holds the 302 needed next; slid together they make 580.
  for (int k = 1; k <= 20; k += 2) s.release(StringStore::slotOwner(k));
  storeLine(s, 100, std::string(300, 'Z'));
  for (int k = 2; k <= 20; k += 2) EXPECT_EQ(s.text(StringStore::slotOwner(k)), std::string(40, static_cast<char>('a' + k)));
  EXPECT_EQ(s.text(StringStore::slotOwner(100)), std::string(300, 'Z'));
  s.check();
}

TEST(StringStore, FullStoreRaisesOutOfStringSpaceAndKeepsStoredTexts) {
  StringStore s(100);
  storeLine(s, 1, std::string(46, 'a'));  // 48
  storeLine(s, 2, std::string(46, 'b'));  // 96
  // Three bytes need 2 + 4 = 6, and only 4 are left.
  EXPECT_EQ(errorOf([&] { storeLine(s, 3, "ccc"); }), err::kOutOfStringSpace);
  EXPECT_EQ(s.text(StringStore::slotOwner(1)), std::string(46, 'a'));
  s.releaseTemporaries();
  storeLine(s, 3, "c");  // 4 bytes fit exactly
}

TEST(StringStore, FileBlocksShareTheRoomWithTexts) {
  StringStore s(1000);
  storeLine(s, 1, std::string(398, 'a'));  // 400 at the bottom
  const uint16_t block = s.allocateFileBlock(554);
  EXPECT_EQ(block, 1000 - 554);
  // Only 46 bytes lie between the text's end at 400 and the block at 446, and compaction has no
  // holes to add.
  EXPECT_EQ(errorOf([&] { s.allocateFileBlock(100); }), err::kOutOfMemory);
  storeLine(s, 2, std::string(44, 'b'));  // 46 of the 46 left
  EXPECT_EQ(errorOf([&] { storeLine(s, 3, "c"); }), err::kOutOfStringSpace);
  s.releaseTemporaries();
  s.releaseFileBlock(block);
  storeLine(s, 3, std::string(500, 'c'));  // the freed block's room comes back
  // The last text takes 502 of the 554 bytes given back, leaving 52.
  EXPECT_EQ(s.freeBytes(), 1000u - 400 - 46 - 502);
  s.check();
}

TEST(StringStore, ABrokenBackReferenceIsStringSpaceCorrupt) {
  StringStore s(200);
  storeLine(s, 1, "abcd");
  const uint16_t at = s.descriptor(StringStore::slotOwner(1)).offset;
  // Slot 1 is owner 2, so its word was 4; 8 stands for owner 4.
  s.at(at - 2)[0] = 8;  // now claims slot 3 as its owner
  EXPECT_EQ(errorOf([&] { s.release(StringStore::slotOwner(1)); }), err::kStringSpaceCorrupt);
  // The failed release left slot 1's descriptor alone; the walk fails because owner 4 has no text.
  EXPECT_EQ(errorOf([&] { s.check(); }), err::kStringSpaceCorrupt);
}

TEST(LineTable, OnlySubscriptsZeroToTwoThousand) {
  EXPECT_EQ(LineTable::findSlot(0), StringStore::slotOwner(0));
  EXPECT_EQ(LineTable::findSlot(2000), StringStore::slotOwner(2000));
  EXPECT_EQ(errorOf([] { LineTable::findSlot(2001); }), err::kSubscriptOutOfRange);
  EXPECT_EQ(errorOf([] { LineTable::findSlot(-1); }), err::kSubscriptOutOfRange);
}

}  // namespace
}  // namespace zolf
