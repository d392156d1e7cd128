#pragma once
/// Prompted input: shows a prompt, takes the line typed for it (the line
/// editor's answer, which the caller reads), splits it into the string items
/// asked for and keeps them until they are stored; a line that does not fit
/// gets "Redo from start", and the caller asks again.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "shared/string_store.h"

namespace zolf::console {

/// The type code of a string item, the only kind of item asked for.
constexpr uint8_t kStringItem = 3;

/// The description of one prompted input: the option bits and one type code
/// per item. It refers to a list of codes that outlives it (a constant of
/// the caller) and allocates nothing, so a request can be a constant made
/// before the run starts.
struct InputRequest {
  static constexpr uint8_t kNoQuestionMark = 1;  ///< no "? " after the prompt
  static constexpr uint8_t kNoLineEnd = 2;       ///< no line end after the entry
  uint8_t options = 0;
  std::span<const uint8_t> types;
};

/// One item found by the scanner: where it starts in the line, its length,
/// and the terminator after it (a comma, kEndOfLine, or another byte).
struct ScannedItem {
  size_t start = 0;
  size_t length = 0;
  int terminator = 0;
  size_t next = 0;  ///< the scan position after the terminator was found
};
constexpr int kEndOfLine = -1;

/// Takes one string item from the line at position.
ScannedItem scanStringItem(std::string_view line, size_t position);

class PromptedInput {
 public:
  PromptedInput(Console& console, StringStore& store, const RunState& run);

  /// Shows the prompt, and "? " unless the request says otherwise; gives
  /// what then stands before the answer on its line.
  std::string ask(std::string_view prompt, const InputRequest& request);
  /// Takes the answer typed for the prompt: the line end, unless the request
  /// says otherwise, and the items converted. False when they do not fit
  /// (the line is shown "Redo from start"): the prompt is asked again.
  bool takeAnswer(std::string_view line, const InputRequest& request);
  void storeInputItem(Owner target);
  void endInput();

 private:
  bool convertItems(std::string_view line, const InputRequest& request);
  void dropItems();

  Console& console_;
  StringStore& store_;
  const RunState& run_;
  std::vector<Owner> items_;
  size_t nextItem_ = 0;
};

}  // namespace zolf::console
