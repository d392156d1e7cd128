// The string store under any sequence of text allocations, stores (moves of
// temporaries, copies of variables and of bytes placed straight into a
// variable), placeholders (room without bytes), releases and file blocks,
// compared
// after every step with a model that knows only the rules of room: a text of
// L bytes takes L rounded up to even plus 2, an empty one nothing, a file
// block its given size at the top. Every owner's text and every block's bytes
// must be intact, check() must pass, the free bytes must match, and an
// allocation may fail (14 for a text, 7 for a block) only when the model says
// the room is not there, and must fail when it is not.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "program/string_store.h"
#include "testing/run_error_testing.h"

namespace {

using zolf::errorOf;
using zolf::Owner;
using zolf::StringStore;

[[noreturn]] void fail(const char* what, size_t step) {
  std::fprintf(stderr, "mismatch: %s after step %zu\n", what, step);
  std::abort();
}

uint32_t roomOf(size_t length) { return length == 0 ? 0 : 2 + ((length + 1) & ~size_t{1}); }

struct Model {
  uint32_t size = 0;
  std::map<Owner, std::string> texts;  // non-empty texts by owner
  std::set<Owner> temporaries;         // temporaries in use
  std::map<Owner, size_t> placeholders;  // temporaries that take room without bytes, by length
  struct Block {
    uint16_t size;
    std::string bytes;
  };
  std::map<uint16_t, Block> blocks;  // by offset

  uint32_t textRoom() const {
    uint32_t n = 0;
    for (const auto& [owner, text] : texts) n += roomOf(text.size());
    for (const auto& [owner, length] : placeholders) n += roomOf(length);
    return n;
  }
  uint32_t blockRoom() const {
    uint32_t n = 0;
    for (const auto& [offset, b] : blocks) n += b.size;
    return n;
  }
  uint32_t lowestBlock() const { return blocks.empty() ? size : blocks.begin()->first; }
  // Texts are packed from the bottom and may use everything below the
  // lowest block.
  bool textFits(size_t length) const { return length == 0 || textRoom() + roomOf(length) <= lowestBlock(); }
  // A block fits in a gap between blocks or above the (packed) texts.
  bool blockFits(uint16_t blockSize) const {
    uint32_t bottom = textRoom();
    for (const auto& [offset, b] : blocks) {
      if (offset >= bottom && offset - bottom >= blockSize) return true;
      bottom = offset + b.size;
    }
    return size >= bottom && size - bottom >= blockSize;
  }
  void releaseText(Owner owner) {
    texts.erase(owner);
    temporaries.erase(owner);
    placeholders.erase(owner);
  }
};

std::string pattern(size_t length, uint8_t seed) {
  std::string s(length, '\0');
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>(seed + i * 7 + (i >> 8));
  return s;
}

// The variables the fuzzer stores into: a few slots and the two names.
constexpr Owner kVariables[] = {StringStore::slotOwner(0), StringStore::slotOwner(1), StringStore::slotOwner(2),
                                StringStore::slotOwner(3), StringStore::slotOwner(1000),
                                StringStore::slotOwner(2000), StringStore::kLoadName, StringStore::kSaveName};

void compare(const StringStore& s, const Model& m, size_t step) {
  s.check();
  for (Owner v : kVariables) {
    auto it = m.texts.find(v);
    if (s.text(v) != (it == m.texts.end() ? std::string() : it->second)) fail("a variable's text", step);
  }
  for (int i = 0; i < StringStore::kTemporaries; ++i) {
    const Owner t = static_cast<Owner>(StringStore::kFirstTemporary + i);
    if (m.placeholders.count(t)) continue;  // no bytes to compare
    auto it = m.texts.find(t);
    if (s.text(t) != (it == m.texts.end() ? std::string() : it->second)) fail("a temporary's text", step);
  }
  for (const auto& [offset, b] : m.blocks) {
    if (std::memcmp(const_cast<StringStore&>(s).at(offset), b.bytes.data(), b.size) != 0)
      fail("a file block's bytes", step);
  }
  if (s.freeBytes() != m.size - m.textRoom() - m.blockRoom()) fail("free bytes", step);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Model m;
  m.size = in.ConsumeBool() ? StringStore::kFullSize : 2 * in.ConsumeIntegralInRange<uint32_t>(8, 3000);
  StringStore s(static_cast<uint16_t>(m.size));

  auto pickLength = [&]() -> uint16_t {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0: return 0;
      case 1: return in.ConsumeIntegralInRange<uint16_t>(255, 600);
      case 2: return in.ConsumeIntegralInRange<uint16_t>(0, static_cast<uint16_t>(std::min<uint32_t>(m.size, 32767)));
      default: return in.ConsumeIntegralInRange<uint16_t>(1, 40);
    }
  };
  auto pickVariable = [&] { return kVariables[in.ConsumeIntegralInRange<size_t>(0, std::size(kVariables) - 1)]; };

  for (size_t step = 0; in.remaining_bytes() > 0 && step < 2000; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
      case 1: {  // a new temporary
        const uint16_t length = pickLength();
        const std::string bytes = pattern(length, in.ConsumeIntegral<uint8_t>());
        const uint16_t expected = m.temporaries.size() == StringStore::kTemporaries ? zolf::err::kStringFormulaTooComplex
                                  : !m.textFits(length)                               ? zolf::err::kOutOfStringSpace
                                                                                      : 0;
        Owner t = 0;
        const uint16_t got = errorOf([&] { t = s.newTemporary(bytes); });
        if (got != expected) {
          std::fprintf(stderr, "new temporary of %u bytes: error %u, expected %u\n", length, got, expected);
          fail("temporary allocation", step);
        }
        if (got == 0) {
          if (!s.isTemporary(t) || m.temporaries.count(t)) fail("temporary given twice", step);
          m.temporaries.insert(t);
          if (length > 0) m.texts[t] = bytes;
        }
        break;
      }
      case 2: {  // a temporary moved into a variable
        if (m.temporaries.empty()) break;
        auto it = m.temporaries.begin();
        std::advance(it, in.ConsumeIntegralInRange<size_t>(0, m.temporaries.size() - 1));
        const Owner t = *it;
        if (m.placeholders.count(t)) break;  // a placeholder is only ever released
        const Owner v = pickVariable();
        const uint16_t got = errorOf([&] { s.store(v, t); });
        if (got) fail("store of a temporary failed", step);
        m.texts.erase(v);
        if (m.texts.count(t)) m.texts[v] = m.texts[t];
        m.releaseText(t);
        break;
      }
      case 3: {  // a variable copied into another
        const Owner source = pickVariable();
        const Owner target = pickVariable();
        if (source == target) break;
        const std::string text = m.texts.count(source) ? m.texts[source] : std::string();
        m.texts.erase(target);  // the former text goes first
        const uint16_t expected = m.temporaries.size() == StringStore::kTemporaries ? zolf::err::kStringFormulaTooComplex
                                  : !m.textFits(text.size())                          ? zolf::err::kOutOfStringSpace
                                                                                      : 0;
        const uint16_t got = errorOf([&] { s.store(target, source); });
        if (got != expected) {
          std::fprintf(stderr, "copy of %zu bytes: error %u, expected %u\n", text.size(), got, expected);
          fail("copy", step);
        }
        if (got == 0 && !text.empty()) m.texts[target] = text;
        break;
      }
      case 4: {  // a release
        Owner o;
        if (!m.temporaries.empty() && in.ConsumeBool()) {
          auto it = m.temporaries.begin();
          std::advance(it, in.ConsumeIntegralInRange<size_t>(0, m.temporaries.size() - 1));
          o = *it;
        } else {
          o = pickVariable();
        }
        if (errorOf([&] { s.release(o); })) fail("release failed", step);
        m.releaseText(o);
        break;
      }
      case 5: {  // a file block
        const uint16_t blockSize = static_cast<uint16_t>(2 * in.ConsumeIntegralInRange<int>(17, 700));
        const bool fits = m.blockFits(blockSize);
        uint16_t offset = 0;
        const uint16_t got = errorOf([&] { offset = s.allocateFileBlock(blockSize); });
        if (got != (fits ? 0 : zolf::err::kOutOfMemory)) {
          std::fprintf(stderr, "block of %u bytes: error %u, model %s\n", blockSize, got, fits ? "fits" : "full");
          fail("file block", step);
        }
        if (got) break;
        if (offset % 2 || offset + blockSize > m.size) fail("block outside the region", step);
        for (const auto& [o, b] : m.blocks)
          if (offset < o + b.size && o < offset + blockSize) fail("blocks overlap", step);
        for (const auto& [owner, text] : m.texts) {
          const uint32_t from = s.descriptor(owner).offset - 2u;
          if (offset < from + roomOf(text.size()) && from < offset + blockSize) fail("block over a text", step);
        }
        for (const auto& [owner, length] : m.placeholders) {
          const uint32_t from = s.descriptor(owner).offset - 2u;
          if (offset < from + roomOf(length) && from < offset + blockSize) fail("block over a placeholder", step);
        }
        Model::Block b{blockSize, pattern(blockSize, in.ConsumeIntegral<uint8_t>())};
        std::memcpy(s.at(offset), b.bytes.data(), blockSize);
        m.blocks[offset] = b;
        break;
      }
      case 6: {  // a file block given back
        if (m.blocks.empty()) break;
        auto it = m.blocks.begin();
        std::advance(it, in.ConsumeIntegralInRange<size_t>(0, m.blocks.size() - 1));
        s.releaseFileBlock(it->first);
        m.blocks.erase(it);
        break;
      }
      case 7: {  // every temporary released, as after an error
        s.releaseTemporaries();
        for (Owner t : m.temporaries) m.texts.erase(t);
        m.temporaries.clear();
        m.placeholders.clear();
        break;
      }
      case 8: {  // a placeholder
        const uint16_t length = pickLength();
        const uint16_t expected = m.temporaries.size() == StringStore::kTemporaries ? zolf::err::kStringFormulaTooComplex
                                  : !m.textFits(length)                               ? zolf::err::kOutOfStringSpace
                                                                                      : 0;
        Owner t = 0;
        const uint16_t got = errorOf([&] { t = s.newPlaceholder(length); });
        if (got != expected) fail("placeholder allocation", step);
        if (got == 0) {
          if (!s.isTemporary(t) || m.temporaries.count(t)) fail("placeholder given twice", step);
          m.temporaries.insert(t);
          if (length > 0) m.placeholders[t] = length;
        }
        break;
      }
      case 9: {  // bytes placed into a variable: the room is taken before the former text goes
        const uint16_t length = pickLength();
        const std::string bytes = pattern(length, in.ConsumeIntegral<uint8_t>());
        const Owner v = pickVariable();
        const uint16_t expected = m.temporaries.size() == StringStore::kTemporaries ? zolf::err::kStringFormulaTooComplex
                                  : !m.textFits(length)                               ? zolf::err::kOutOfStringSpace
                                                                                      : 0;
        const uint16_t got = errorOf([&] { s.placeText(v, bytes); });
        if (got != expected) {
          std::fprintf(stderr, "bytes of %u placed: error %u, expected %u\n", length, got, expected);
          fail("placed text", step);
        }
        if (got) break;
        m.texts.erase(v);
        if (length > 0) m.texts[v] = bytes;
        break;
      }
    }
    try {
      compare(s, m, step);
    } catch (const zolf::RunError& e) {
      std::fprintf(stderr, "run-time error %u while comparing\n", e.code);
      fail("store corrupt", step);
    }
  }
  return 0;
}
