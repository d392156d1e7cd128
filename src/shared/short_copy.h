#pragma once
/// A copy of bytes made in place when it is short: the usual line of a text
/// file is a few dozen bytes, for which a call of the library's copy costs
/// more than the copy itself. Longer runs go to the library.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zolf {

namespace detail {

/// The first and the last unit of a copy of at least one unit and at most
/// two (the two may overlap in the middle).
template <typename Unit>
[[gnu::always_inline]] inline void copyFirstAndLast(uint8_t* to, const uint8_t* from, size_t size) {
  Unit first, last;
  std::memcpy(&first, from, sizeof first);
  std::memcpy(&last, from + size - sizeof last, sizeof last);
  std::memcpy(to, &first, sizeof first);
  std::memcpy(to + size - sizeof last, &last, sizeof last);
}

struct Sixteen {
  uint64_t low, high;
};

}  // namespace detail

/// Copies size bytes between two places that do not overlap.
[[gnu::always_inline]] inline void copyBytes(void* to, const void* from, size_t size) {
  // Up to this many bytes are moved by two loads and two stores of a width
  // that covers them.
  constexpr size_t kShortCopy = 32;
  uint8_t* const t = static_cast<uint8_t*>(to);
  const uint8_t* const f = static_cast<const uint8_t*>(from);
  if (size - 1 >= kShortCopy) {  // none, or more than a short copy
    if (size != 0) std::memcpy(to, from, size);
  } else if (size >= sizeof(detail::Sixteen)) {
    detail::copyFirstAndLast<detail::Sixteen>(t, f, size);
  } else if (size >= sizeof(uint64_t)) {
    detail::copyFirstAndLast<uint64_t>(t, f, size);
  } else if (size >= sizeof(uint32_t)) {
    detail::copyFirstAndLast<uint32_t>(t, f, size);
  } else {
    // One to three bytes: the first, the middle and the last.
    const uint8_t a = f[0], b = f[size / 2], c = f[size - 1];
    t[0] = a;
    t[size / 2] = b;
    t[size - 1] = c;
  }
}

}  // namespace zolf
