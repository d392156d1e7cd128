#pragma once
/// The program's own variables that hold texts, as owners of the string
/// store: the 2001 slots of the line table and the two file names.

#include "shared/string_store.h"

namespace zolf::variables {

constexpr int kSlots = 2001;
constexpr Owner slot(int subscript) { return static_cast<Owner>(1 + subscript); }
constexpr Owner kLoadName = 1 + kSlots;
constexpr Owner kSaveName = 2 + kSlots;
/// How many variables the program's store is made for.
constexpr Owner kCount = kSaveName;

}  // namespace zolf::variables
