#pragma once
/// Where the main sequence takes its two names from: the prompted input of
/// the dialogue (answer_reader.h), or names given before the run began
/// (given_answers.h). Either way in the same three steps: begin, store the
/// item into its variable, end.

#include <string_view>

#include "console/prompted_input.h"
#include "shared/string_store.h"

namespace zolf {

class Answers {
 public:
  virtual ~Answers() = default;
  /// Takes the next answer for the prompt, by the request; it returns only
  /// once the answer's items are pending.
  virtual void beginInput(std::string_view prompt, const console::InputRequest& request) = 0;
  /// Stores the next pending item into the variable.
  virtual void storeInputItem(Owner target) = 0;
  /// Drops the items that were not stored.
  virtual void endInput() = 0;
};

}  // namespace zolf
