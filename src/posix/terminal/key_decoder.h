#pragma once
/// Turns the bytes a terminal sends for key presses into PC keys: the escape
/// sequences of xterm-compatible terminals (CSI and SS3 forms, with or
/// without modifiers), Alt with a letter, the erase key, control bytes and
/// typed UTF-8 (or Latin-1) characters, each given as the BIOS character and
/// scan code. What the terminal sends of itself is no key: mouse reports
/// (X10, SGR and urxvt forms), focus reports and paste markers are dropped,
/// and the answer to a cursor position query is marked as such, also when an
/// Esc typed just before it runs into it (that Esc stays the Esc key). Pure:
/// bytes in, keys out; a sequence split across reads is completed by the next
/// feed, and finish() says that no more bytes came within the wait (so a lone
/// Esc is the Esc key).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ports/keyboard.h"
#include "ports/scan_codes.h"

namespace zolf::host {

/// A key refused or unknown on the PC keyboard: the line editor sounds the
/// bell at it.
constexpr KeyCode kUnlistedKey{0x00, scan::kUnlisted};

struct DecodedKey {
  KeyCode key;
  /// The sequence had the form of a cursor position report (CSI row ; column
  /// R), which some terminals also send for a modified F3.
  bool cursorReport = false;
  int reportRow = 0;
  int reportColumn = 0;
  /// The bytes the terminal sent for the key, as they came.
  std::string bytes;
  /// Keys are the same when they mean the same, whatever bytes sent them.
  bool operator==(const DecodedKey& other) const {
    return key == other.key && cursorReport == other.cursorReport && reportRow == other.reportRow &&
           reportColumn == other.reportColumn;
  }
};

class KeyDecoder {
 public:
  struct Options {
    uint8_t eraseByte = 0x7F;  ///< the terminal's erase character: Backspace
    bool utf8 = true;          ///< typed characters come as UTF-8, else Latin-1
  };

  explicit KeyDecoder(Options options) : options_(options) {}

  /// Decodes what can be decoded; an incomplete sequence waits for more.
  void feed(std::string_view bytes, std::vector<DecodedKey>* out);
  /// Whether bytes of an incomplete sequence are waiting.
  bool incomplete() const { return !pending_.empty(); }
  /// No more bytes came within the wait: decodes what is waiting as it is.
  void finish(std::vector<DecodedKey>* out);
  /// Drops whatever is waiting.
  void reset() { pending_.clear(); }
  /// The bytes of the incomplete sequence that waits.
  const std::string& pendingBytes() const { return pending_; }

 private:
  void drain(bool final, std::vector<DecodedKey>* out);

  Options options_;
  std::string pending_;
};

}  // namespace zolf::host
