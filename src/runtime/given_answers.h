#pragma once
/// The answers of a run that asks nothing: names given before it began (the
/// command line's). Each prompted input takes the next of them whole, as its
/// one string item: no prompt is shown, nothing is scanned or trimmed, and a
/// comma is a byte like any other.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/answers.h"
#include "shared/string_store.h"

namespace zolf {

class GivenAnswers final : public Answers {
 public:
  GivenAnswers(StringStore& store, std::vector<std::string> names) : store_(store), names_(std::move(names)) {}

  /// Raises error 62 "Input past end of file" when no name is left, as
  /// redirected input that has ended does.
  void beginInput(std::string_view prompt, const console::InputRequest& request) override;
  void storeInputItem(Owner target) override;
  void endInput() override;

 private:
  StringStore& store_;
  std::vector<std::string> names_;
  size_t next_ = 0;
  Owner pending_ = 0;  ///< the name taken, a temporary until it is stored
};

}  // namespace zolf
