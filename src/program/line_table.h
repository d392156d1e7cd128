#pragma once
/// The table of 2001 line slots, subscripts 0 to 2000, whose texts live in the
/// string store; the lookup refuses any other subscript.

#include <cstdint>

#include "program/string_store.h"

namespace zolf {

class LineTable {
 public:
  static constexpr int kLastSubscript = StringStore::kSlots - 1;

  /// The owner of slot subscript, or error 9 "Subscript out of range".
  static Owner findSlot(int16_t subscript);
};

}  // namespace zolf
