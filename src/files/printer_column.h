#pragma once
/// The line rules of a printer: the column it keeps and the bytes that
/// really go out for each byte sent. Unless the printer was opened for
/// binary output, every CR is followed by an LF (an LF right after it is then
/// not sent again), and a printable byte that brings the column to the width
/// is followed by CR LF, so long lines are broken at the width. In binary
/// output the bytes go out unchanged; the column is kept all the same. A
/// width of kNoWidthLimit breaks no line.

#include <cstdint>
#include <string>

#include "files/line_width.h"

namespace zolf::files {

class PrinterColumn {
 public:
  static constexpr int kStartWidth = 80;

  explicit PrinterColumn(int width = kStartWidth, bool binary = false) : width_(width), binary_(binary) {}

  /// Appends to out what goes to the printer for one byte.
  void put(uint8_t byte, std::string* out);

  /// Printable bytes since the last CR (backspace takes one off).
  int column() const { return column_; }
  int width() const { return width_; }
  /// Binary output: the bytes go out unchanged (a printer opened with "BIN").
  void setBinary(bool binary) { binary_ = binary; }

 private:
  void count(uint8_t byte);

  int width_;
  bool binary_;
  int column_ = 0;
  bool afterLineEnd_ = false;  // the last bytes sent were CR LF
};

}  // namespace zolf::files
