#pragma once
/// The one storage region for every text made at run time (typed names, loaded
/// lines, temporaries) and for the buffer blocks of open files. Texts are packed
/// from the bottom, each behind a 2-byte back-reference to its owner so that
/// compaction can move it; file blocks are placed at the top. Free room passes
/// between the two sides as each needs it.

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <string_view>
#include <vector>

#include "shared/short_copy.h"

namespace zolf {

/// A text's descriptor: its length and the offset of its bytes in the store.
/// An empty text has length 0 and refers to nothing.
struct CountedString {
  uint16_t length = 0;
  uint16_t offset = 0;
};

/// Who a text belongs to: one of the variables the store is made for (what
/// each stands for is its user's), or a temporary. 0 is nobody.
using Owner = uint16_t;

class StringStore {
 public:
  static constexpr uint16_t kFullSize = 52250;
  static constexpr int kTemporaries = 8;
  static constexpr uint16_t kMaxTextLength = 32767;

  /// Owners 1 to `variables` are variables and the temporaries follow them;
  /// the whole region is one free piece of size bytes.
  explicit StringStore(Owner variables, uint16_t size = kFullSize);

  const CountedString& descriptor(Owner owner) const { return owners_[owner]; }
  std::string_view text(Owner owner) const {
    const CountedString& d = owners_[owner];
    if (d.length == 0) return {};
    return {reinterpret_cast<const char*>(&memory_[d.offset]), d.length};
  }
  /// The bytes of an owner's text, to fill a new temporary.
  uint8_t* bytes(Owner owner) { return &memory_[owners_[owner].offset]; }

  /// A new temporary of length bytes (no room taken for length 0), or error
  /// 14 when the room cannot be found, or 16 when every temporary is in use.
  Owner newTemporary(uint16_t length);
  /// A new temporary holding a copy of the given bytes.
  Owner newTemporary(std::string_view bytes);
  /// A new temporary that takes the room of a text of length bytes kept
  /// elsewhere, without holding them: compaction moves its room but no
  /// bytes. It is only ever released, never stored or read.
  Owner newPlaceholder(uint16_t length);
  Owner firstTemporary() const { return firstTemporary_; }
  bool isTemporary(Owner owner) const { return owner >= firstTemporary_ && owner < firstTemporary_ + kTemporaries; }
  /// Frees the text's room at once; a temporary's descriptor is freed too.
  void release(Owner owner);
  /// Releases the target's former text, then gives it the source's text:
  /// moved when the source is a temporary, else copied first.
  void store(Owner target, Owner source);
  /// Stores a copy of the bytes into the target, taking the same room at the
  /// same place as store() of a new temporary holding them; into an empty
  /// target (every line's slot) the copy is made there at once.
  [[gnu::always_inline]] void placeText(Owner target, std::string_view bytes) {
    // The usual line, stored in one step: into an empty target, with a
    // temporary to spare (as storing a new one would need), and room for it
    // in the free piece right after the most recent allocation.
    CountedString& d = owners_[target];
    if (d.length == 0 && temporaryInUse_ != kAllTemporaries) {
      if (bytes.empty()) return;
      const uint16_t length = static_cast<uint16_t>(bytes.size());
      const uint16_t need = roomFor(length);
      const uint16_t at = lastAlloc_;
      uint8_t* const m = memory_.data();
      if (at < textLimit_) {
        const uint16_t w = wordAt(m, at);
        const uint16_t size = static_cast<uint16_t>(w & ~1u);
        if ((w & 1) != 0 && size >= need) {
          const uint16_t end = static_cast<uint16_t>(at + need);
          lastAlloc_ = end;
          if (size > need) setWordAt(m, end, static_cast<uint16_t>((size - need) | 1));
          setWordAt(m, at, static_cast<uint16_t>(target * 2));
          d = {length, static_cast<uint16_t>(at + 2)};
          copyBytes(m + at + 2, bytes.data(), length);
          return;
        }
      }
    }
    placeTextElsewhere(target, bytes);
  }
  /// Releases every temporary still held (after an error).
  void releaseTemporaries();

  /// Room for a file's buffer block of size bytes (even), or error 7.
  uint16_t allocateFileBlock(uint16_t size);
  void releaseFileBlock(uint16_t offset);
  uint8_t* at(uint16_t offset) { return &memory_[offset]; }

  /// Free bytes on both sides, for tests and diagnostics.
  uint32_t freeBytes() const;
  /// Walks the region and raises "String space corrupt" when a back-reference
  /// does not lead to an owner that refers to the same text.
  void check() const;
  uint16_t size() const { return size_; }

 private:
  static constexpr uint16_t roomFor(uint16_t length) {
    return static_cast<uint16_t>(2 + ((length + 1) & ~1u));
  }
  // The words of the region, low byte first. The hot paths read and write
  // them through a local pointer to the bytes: a byte store could alias any
  // member, so going through memory_ each time would load it again.
  // On a processor that keeps words low byte first, a word is one load or
  // one store (two byte stores could each alias anything, and make the
  // compiler load again what it holds).
  static uint16_t wordAt(const uint8_t* m, uint16_t at) {
    if constexpr (std::endian::native == std::endian::little) {
      uint16_t word;
      std::memcpy(&word, m + at, sizeof word);
      return word;
    }
    return static_cast<uint16_t>(m[at] | (m[at + 1] << 8));
  }
  static void setWordAt(uint8_t* m, uint16_t at, uint16_t value) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(m + at, &value, sizeof value);
      return;
    }
    m[at] = static_cast<uint8_t>(value);
    m[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  uint16_t word(uint16_t at) const { return wordAt(memory_.data(), at); }
  void setWord(uint16_t at, uint16_t value) { setWordAt(memory_.data(), at, value); }
  void markFree(uint16_t at, uint16_t size) { setWord(at, static_cast<uint16_t>(size | 1)); }
  /// Size of the piece at an offset of the text side, checking its owner.
  uint16_t pieceSize(uint16_t at) const;
  bool isFreePiece(uint16_t at) const { return (word(at) & 1) != 0; }
  /// Joins the free pieces that follow a free piece; gives its new size.
  uint16_t joinFrom(uint16_t at);
  bool takeAt(uint16_t at, uint16_t need, Owner owner);
  bool walkAndTake(uint16_t need, Owner owner);
  uint16_t allocate(uint16_t length, Owner owner);
  /// Steps 2 to 5 of taking room, when the room after the most recent
  /// allocation is too small. Kept apart so that the usual case stays short.
  [[gnu::noinline]] uint16_t allocateElsewhere(uint16_t need, Owner owner);
  /// placeText() of every other text: a target that holds one, no temporary
  /// to spare, or no room after the most recent allocation.
  [[gnu::noinline]] void placeTextElsewhere(Owner target, std::string_view bytes);
  void giveBackTopRoom();
  void compact();
  void shrinkTextSide();
  bool placeBlock(uint16_t size, uint16_t* offset);
  [[noreturn]] void corrupt() const;

  uint16_t size_;
  Owner firstTemporary_;
  /// Bytes made without being cleared: the region is written before it is read.
  template <typename T>
  struct UnclearedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
      using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <typename U>
    UnclearedAllocator(const UnclearedAllocator<U>&) {}
    template <typename U>
    void construct(U* at) {
      ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
      ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
  };
  std::vector<uint8_t, UnclearedAllocator<uint8_t>> memory_;
  std::vector<CountedString> owners_;
  static constexpr unsigned kAllTemporaries = (1u << kTemporaries) - 1;
  static_assert(kTemporaries <= 8);
  void dropTemporary(Owner owner) {
    const unsigned kept = ~(1u << (owner - firstTemporary_));
    temporaryInUse_ = static_cast<uint8_t>(temporaryInUse_ & kept);
    placeholders_ = static_cast<uint8_t>(placeholders_ & kept);
  }
  bool isPlaceholder(Owner owner) const {
    return isTemporary(owner) && (placeholders_ & (1u << (owner - firstTemporary_))) != 0;
  }
  uint8_t temporaryInUse_ = 0;  ///< bit i: temporary i holds a text or is handed out
  uint8_t placeholders_ = 0;    ///< bit i: temporary i is a placeholder
  uint16_t textLimit_;  // [0, textLimit_) is covered by text-side pieces
  uint16_t lastAlloc_ = 0;  // end of the most recent allocation
  struct Block {
    uint16_t offset;
    uint16_t size;
  };
  std::vector<Block> blocks_;  // file blocks in use, above textLimit_
};

}  // namespace zolf
