/*
 * Hands out the names in order, each a store temporary until stored or released.
 */
#include "runtime/given_answers.h"

#include "shared/run_error.h"

namespace zolf {

void GivenAnswers::beginInput(std::string_view, const console::InputRequest&) {
  if (next_ >= names_.size()) raiseRunError(err::kInputPastEndOfFile);
  pending_ = store_.newTemporary(names_[next_++]);
}

void GivenAnswers::storeInputItem(Owner target) {
  // Cleared before storing, so endInput does not release it again.
  const Owner item = pending_;
  pending_ = 0;
  store_.store(target, item);
}

void GivenAnswers::endInput() {
  if (pending_) store_.release(pending_);
  pending_ = 0;
}

}  // namespace zolf
