#pragma once
/// What the file layer needs of the console: printing a text with its line
/// end when no channel is selected, the console output path for the SCRN
/// device, direct console output for the CONS device, and the sending of what
/// those two gathered for redirected standard output, with what became of
/// it.

#include <cstdint>
#include <string_view>

namespace zolf::files {

/// What became of the bytes the console gathered for redirected standard
/// output when it sent them.
enum class OutputSent : uint8_t {
  kAll,     ///< every byte went (or none was waiting)
  kFailed,  ///< a write failed: the file services' last fault says how
  kShort,   ///< a write took fewer bytes than it was given
};

class TextConsole {
 public:
  virtual ~TextConsole() = default;
  /// The printing of one string item: the fit rule, then the text.
  virtual void printItem(std::string_view text) = 0;
  /// The line end through the console output path.
  virtual void lineEnd() = 0;
  /// One byte through the console output path.
  virtual void putChar(uint8_t byte) = 0;
  /// A text through the console output path, as putChar of each of its
  /// bytes in turn (a console may draw a run of them in one step).
  virtual void putText(std::string_view text) {
    for (const char byte : text) putChar(static_cast<uint8_t>(byte));
  }
  /// The screen's current column, counted from 0, and its width.
  virtual int column() const = 0;
  virtual int width() const = 0;
  /// Direct console output of one byte (to standard output).
  virtual void directOut(uint8_t byte) = 0;
  /// Sends what the console output path and direct console output gathered
  /// for redirected standard output, and says what became of it.
  virtual OutputSent sendOutput() = 0;
};

}  // namespace zolf::files
