#include "program/line_table.h"

#include "runtime/run_error.h"

namespace zolf {

Owner LineTable::findSlot(int16_t subscript) {
  // Lower bound 0; both comparisons are signed, so exactly 0..2000 pass.
  const int16_t index = static_cast<int16_t>(subscript - 0);
  if (index < 0) raiseRunError(err::kSubscriptOutOfRange);
  if (index >= StringStore::kSlots) raiseRunError(err::kSubscriptOutOfRange);
  return StringStore::slotOwner(index);
}

}  // namespace zolf
