#pragma once
/// The table of 2001 line slots, subscripts 0 to 2000, whose texts live in the
/// string store; the lookup refuses any other subscript.

#include <cstdint>

#include "program/variables.h"
#include "shared/run_error.h"
#include "shared/string_store.h"

namespace zolf {

class LineTable {
 public:
  static constexpr int kLastSubscript = variables::kSlots - 1;

  /// The owner of slot subscript, or error 9 "Subscript out of range".
  static Owner findSlot(int16_t subscript) {
    // Lower bound 0; both comparisons are signed, so exactly 0..2000 pass.
    const int16_t index = static_cast<int16_t>(subscript - 0);
    if (index < 0) raiseRunError(err::kSubscriptOutOfRange);
    if (index >= variables::kSlots) raiseRunError(err::kSubscriptOutOfRange);
    return variables::slot(index);
  }
};

}  // namespace zolf
