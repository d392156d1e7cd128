#pragma once
/// What the file layer needs of the console: printing a text with its line
/// end when no channel is selected, the console output path for the SCRN
/// device, and direct console output for the CONS device.

#include <cstdint>
#include <string_view>

namespace zolf::files {

class TextConsole {
 public:
  virtual ~TextConsole() = default;
  /// The printing of one string item: the fit rule, then the text.
  virtual void printItem(std::string_view text) = 0;
  /// The line end through the console output path.
  virtual void lineEnd() = 0;
  /// One byte through the console output path.
  virtual void putChar(uint8_t byte) = 0;
  /// The screen's current column, counted from 0, and its width.
  virtual int column() const = 0;
  virtual int width() const = 0;
  /// Direct console output of one byte (to standard output).
  virtual void directOut(uint8_t byte) = 0;
};

}  // namespace zolf::files
