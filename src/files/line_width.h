#pragma once
/// The width of a channel's lines and the column its written bytes reach:
/// the one column rule of the devices, and the rule that starts a text on a
/// new line when it does not fit on the current one.

#include <cstddef>
#include <cstdint>

#include "ports/ascii.h"

namespace zolf::files {

/// A width of 255 sets no limit: nothing is inserted and no line is broken
/// (disk files, the CONS device).
constexpr uint8_t kNoWidthLimit = 255;

/// The longest text that can fit on a line: a width is 8 bits.
constexpr size_t kLongestFit = 255;

/// The column after one byte is written: a CR goes back to 0, a printable
/// byte moves one on, any other control byte leaves it.
constexpr int columnAfter(int column, uint8_t byte) {
  if (byte == ascii::kCr) return 0;
  return ascii::isControl(byte) ? column : column + 1;
}

/// Whether a text of this length starts with a line end on a channel whose
/// width sets a limit: only on a line already begun, when the text cannot
/// fit in what is left of the width.
constexpr bool endLineFirst(int column, int width, size_t length) {
  if (column == 0) return false;
  return length > kLongestFit || column > width || width - column < static_cast<int>(length);
}

}  // namespace zolf::files
