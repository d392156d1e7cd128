/*
 * Manages one byte region that texts fill from the bottom and file blocks from the top, with
 * textLimit_ as the border. The text side is an unbroken chain of even-sized pieces, each led by a
 * word: odd is a free piece's size plus one, even is twice the owner's number. Walks step from
 * word to word, so each change must leave a valid chain. Allocation tries the piece at lastAlloc_
 * first, then walks, takes back room from the top and finally compacts. Compaction moves texts, so
 * pointers and views into the region do not outlast an allocation.
 */
#include "shared/string_store.h"

#include <algorithm>
#include <cstring>

#include "shared/run_error.h"
#include "shared/short_copy.h"

namespace zolf {

// The size must be even, because the low bit of a piece's word marks it free. Slot 0 of owners_
// stays unused, as 0 means nobody.
StringStore::StringStore(Owner variables, uint16_t size)
    : size_(size),
      firstTemporary_(static_cast<Owner>(variables + 1)),
      memory_(size + 2u),
      owners_(firstTemporary_ + kTemporaries),
      textLimit_(size) {
  // The region is not cleared: every byte is written before it is read (the
  // piece words as pieces are made, a text's bytes when it is filled, a
  // buffer's bytes by the read or the writes that fill it).
  markFree(0, size);
}

void StringStore::corrupt() const { raiseRunError(err::kStringSpaceCorrupt); }

// A used piece's word holds no size, so the size comes from its owner's descriptor. That
// descriptor must point back to this very piece, or the walk could not be trusted to reach the
// next word.
uint16_t StringStore::pieceSize(uint16_t at) const {
  const uint16_t w = word(at);
  if (w & 1) return static_cast<uint16_t>(w & ~1u);
  const Owner owner = w / 2;
  if (owner == 0 || owner >= owners_.size()) corrupt();
  const CountedString& d = owners_[owner];
  if (d.length == 0 || d.offset != at + 2) corrupt();
  return roomFor(d.length);
}

uint16_t StringStore::joinFrom(uint16_t at) {
  uint16_t size = static_cast<uint16_t>(word(at) & ~1u);
  while (at + size < textLimit_ && isFreePiece(at + size)) {
    const uint16_t next = at + size;
    size = static_cast<uint16_t>(size + (word(next) & ~1u));
  }
  // The mark must stay on a piece boundary. When free pieces of 10 at 20 and 6 at 30 become one of
  // 16, a mark at 30 drops to 20; left there, it would point at a stale word.
  if (lastAlloc_ > at && lastAlloc_ < at + size) lastAlloc_ = at;
  markFree(at, size);
  return size;
}

// Splits a free piece: taking 8 from 100 bytes at 40 leaves the word 93 (92 free) at 48 and puts
// lastAlloc_ there. Callers find the text's offset as lastAlloc_ - need + 2. The caller must fill
// in the owner's descriptor before the next walk.
bool StringStore::takeAt(uint16_t at, uint16_t need, Owner owner) {
  if (at >= textLimit_) return false;
  uint8_t* const m = memory_.data();
  const uint16_t w = wordAt(m, at);
  if ((w & 1) == 0) return false;  // not a free piece
  const uint16_t size = static_cast<uint16_t>(w & ~1u);
  if (size < need) return false;
  lastAlloc_ = static_cast<uint16_t>(at + need);
  if (size > need) setWordAt(m, static_cast<uint16_t>(at + need), static_cast<uint16_t>((size - need) | 1));
  setWordAt(m, at, static_cast<uint16_t>(owner * 2));
  return true;
}

bool StringStore::walkAndTake(uint16_t need, Owner owner) {
  // From the most recent allocation to the end of the text side, then from
  // the bottom back to that point, joining free neighbours on the way.
  const uint16_t start = lastAlloc_;
  for (int lap = 0; lap < 2; ++lap) {
    uint16_t at = lap == 0 ? start : 0;
    const uint16_t end = lap == 0 ? textLimit_ : std::min(start, textLimit_);
    while (at < end) {
      if (isFreePiece(at)) {
        const uint16_t size = joinFrom(at);
        if (size >= need) return takeAt(at, need, owner);
        at = static_cast<uint16_t>(at + size);
      } else {
        at = static_cast<uint16_t>(at + pieceSize(at));
      }
    }
  }
  return false;
}

// Turns the gap below the lowest file block into a free piece at the end of the chain. Gaps
// between blocks stay on the block side.
void StringStore::giveBackTopRoom() {
  uint16_t lowest = size_;
  for (const Block& b : blocks_) lowest = std::min(lowest, b.offset);
  if (lowest <= textLimit_) return;
  markFree(textLimit_, lowest - textLimit_);
  textLimit_ = lowest;
}

// Slides used pieces down in address order, so a move never overwrites a piece not yet visited.
// With 8 used, 10 free and 6 used bytes, the last piece goes from 18 to 8 and its text offset
// becomes 10. All free room ends as one piece at lastAlloc_.
void StringStore::compact() {
  uint16_t to = 0;
  uint16_t at = 0;
  while (at < textLimit_) {
    const uint16_t size = pieceSize(at);
    if (!isFreePiece(at)) {
      const Owner owner = word(at) / 2;
      if (to != at && isPlaceholder(owner))
        setWord(to, word(at));  // its back-reference; it holds no bytes
      else if (to != at)
        std::memmove(&memory_[to], &memory_[at], size);
      owners_[owner].offset = static_cast<uint16_t>(to + 2);
      to = static_cast<uint16_t>(to + size);
    }
    at = static_cast<uint16_t>(at + size);
  }
  if (to < textLimit_) markFree(to, textLimit_ - to);
  lastAlloc_ = to;
}

uint16_t StringStore::allocate(uint16_t length, Owner owner) {
  const uint16_t need = roomFor(length);
  if (takeAt(lastAlloc_, need, owner)) return static_cast<uint16_t>(lastAlloc_ - need + 2);
  return allocateElsewhere(need, owner);
}

uint16_t StringStore::allocateElsewhere(uint16_t need, Owner owner) {
  if (walkAndTake(need, owner)) return static_cast<uint16_t>(lastAlloc_ - need + 2);
  giveBackTopRoom();
  if (takeAt(lastAlloc_, need, owner) || walkAndTake(need, owner))
    return static_cast<uint16_t>(lastAlloc_ - need + 2);
  compact();
  // After compaction one attempt is enough, since no other free piece is left to find.
  if (takeAt(lastAlloc_, need, owner)) return static_cast<uint16_t>(lastAlloc_ - need + 2);
  raiseRunError(err::kOutOfStringSpace);
}

Owner StringStore::newTemporary(uint16_t length) {
  // The first temporary not in use.
  const unsigned unused = ~temporaryInUse_ & kAllTemporaries;
  if (unused == 0) raiseRunError(err::kStringFormulaTooComplex);
  const int index = __builtin_ctz(unused);
  const Owner owner = static_cast<Owner>(firstTemporary_ + index);
  owners_[owner] = {};
  if (length > 0) {
    const uint16_t offset = allocate(length, owner);
    owners_[owner] = {length, offset};
  }
  // Marked in use only now, so an allocation that raises an error leaves the temporary available.
  temporaryInUse_ = static_cast<uint8_t>(temporaryInUse_ | (1u << index));
  return owner;
}

Owner StringStore::newTemporary(std::string_view bytes) {
  const Owner owner = newTemporary(static_cast<uint16_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(this->bytes(owner), bytes.data(), bytes.size());
  return owner;
}

Owner StringStore::newPlaceholder(uint16_t length) {
  const Owner owner = newTemporary(length);
  placeholders_ = static_cast<uint8_t>(placeholders_ | (1u << (owner - firstTemporary_)));
  return owner;
}

// A text of 5 bytes gives back 8, written as the word 9. Free neighbours are not joined here but
// by a later walk.
void StringStore::release(Owner owner) {
  CountedString& d = owners_[owner];
  if (d.length > 0) {
    uint8_t* const m = memory_.data();
    const uint16_t at = static_cast<uint16_t>(d.offset - 2);
    if (wordAt(m, at) != owner * 2) corrupt();
    setWordAt(m, at, static_cast<uint16_t>(roomFor(d.length) | 1));
    d = {};
  }
  if (isTemporary(owner)) dropTemporary(owner);
}

// The target is released first so that its room can serve the copy; if that copy raises an error,
// the target stays empty.
void StringStore::store(Owner target, Owner source) {
  if (target == source) return;
  release(target);
  if (!isTemporary(source)) {
    const Owner copy = newTemporary(owners_[source].length);
    // The allocation may have compacted the texts: read the source afterwards.
    if (owners_[source].length > 0)
      std::memcpy(bytes(copy), &memory_[owners_[source].offset], owners_[source].length);
    source = copy;
  }
  const CountedString moved = owners_[source];
  if (moved.length > 0) {
    uint8_t* const m = memory_.data();
    const uint16_t at = static_cast<uint16_t>(moved.offset - 2);
    if (wordAt(m, at) != source * 2) corrupt();
    // Moving a text only changes its back-reference and descriptors; the bytes stay in place.
    setWordAt(m, at, static_cast<uint16_t>(target * 2));
  }
  owners_[target] = moved;
  owners_[source] = {};
  dropTemporary(source);
}

void StringStore::placeTextElsewhere(Owner target, std::string_view bytes) {
  // A temporary would take its room before the target's former text is
  // released, so only an empty target can own the room from the start; and
  // with every temporary in use, making one raises its error.
  if (owners_[target].length != 0 || temporaryInUse_ == kAllTemporaries) {
    store(target, newTemporary(bytes));
    return;
  }
  if (bytes.empty()) return;
  const uint16_t length = static_cast<uint16_t>(bytes.size());
  const uint16_t offset = allocate(length, target);
  owners_[target] = {length, offset};
  copyBytes(&memory_[offset], bytes.data(), length);
}

void StringStore::releaseTemporaries() {
  for (int i = 0; i < kTemporaries; ++i)
    if (temporaryInUse_ & (1u << i)) release(static_cast<Owner>(firstTemporary_ + i));
}

// Cuts trailing free pieces off the chain, leaving their room to file blocks.
void StringStore::shrinkTextSide() {
  uint16_t lastUsedEnd = 0;
  uint16_t at = 0;
  while (at < textLimit_) {
    const uint16_t size = pieceSize(at);
    if (!isFreePiece(at)) lastUsedEnd = static_cast<uint16_t>(at + size);
    at = static_cast<uint16_t>(at + size);
  }
  textLimit_ = lastUsedEnd;
  if (lastAlloc_ > textLimit_) lastAlloc_ = textLimit_;
}

// With size_ 1000 and blocks at 900 (100 bytes) and 600 (200 bytes), a block of 50 goes into the
// gap from 800 to 900, at 850. The last gap tried reaches down to textLimit_.
bool StringStore::placeBlock(uint16_t size, uint16_t* offset) {
  // The highest gap on the block side that holds the block; the block goes
  // at the top end of it.
  std::vector<Block> sorted = blocks_;
  std::sort(sorted.begin(), sorted.end(), [](const Block& a, const Block& b) { return a.offset > b.offset; });
  uint32_t top = size_;
  for (size_t i = 0; i <= sorted.size(); ++i) {
    const uint32_t bottom = i < sorted.size() ? sorted[i].offset + sorted[i].size : textLimit_;
    if (top >= bottom && top - bottom >= size) {
      *offset = static_cast<uint16_t>(top - size);
      blocks_.push_back({*offset, size});
      return true;
    }
    if (i < sorted.size()) top = sorted[i].offset;
  }
  return false;
}

uint16_t StringStore::allocateFileBlock(uint16_t size) {
  uint16_t offset = 0;
  if (placeBlock(size, &offset)) return offset;
  shrinkTextSide();
  if (placeBlock(size, &offset)) return offset;
  // Free pieces between texts are out of reach until compaction gathers them at the end, where
  // shrinking can cut them off.
  compact();
  shrinkTextSide();
  if (placeBlock(size, &offset)) return offset;
  raiseRunError(err::kOutOfMemory);
}

// An offset that matches no block is ignored. The text side gains the room only when
// giveBackTopRoom next runs.
void StringStore::releaseFileBlock(uint16_t offset) {
  auto it = std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) { return b.offset == offset; });
  if (it != blocks_.end()) blocks_.erase(it);
}

uint32_t StringStore::freeBytes() const {
  uint32_t free = 0;
  uint16_t at = 0;
  while (at < textLimit_) {
    const uint16_t size = pieceSize(at);
    if (isFreePiece(at)) free += size;
    at = static_cast<uint16_t>(at + size);
  }
  uint32_t blocks = 0;
  for (const Block& b : blocks_) blocks += b.size;
  // With size_ 1000, textLimit_ 400, 50 free below it and 200 in blocks, this gives 50 + 600 - 200
  // = 450, not necessarily in one stretch.
  return free + (size_ - textLimit_) - blocks;
}

void StringStore::check() const {
  uint16_t at = 0;
  while (at < textLimit_) at = static_cast<uint16_t>(at + pieceSize(at));
  // The pieces must end exactly at the limit; overshooting means a wrong size somewhere in the
  // chain.
  if (at != textLimit_) corrupt();
}

}  // namespace zolf
