#include "program/line_table.h"

#include <gtest/gtest.h>

#include "testing/run_error_testing.h"

namespace zolf {
namespace {

TEST(LineTable, OnlySubscriptsZeroToTwoThousand) {
  // The store's owners 1 to 2001 are the slots of subscripts 0 to 2000.
  const struct {
    int16_t subscript;
    Owner slot;
  } slots[] = {{0, 1}, {1, 2}, {1999, 2000}, {2000, 2001}};
  for (const auto& c : slots) EXPECT_EQ(LineTable::findSlot(c.subscript), c.slot) << c.subscript;
  const int16_t outside[] = {2001, -1, 32767, -32768};
  for (const int16_t subscript : outside)
    EXPECT_EQ(errorOf([subscript] { LineTable::findSlot(subscript); }), err::kSubscriptOutOfRange) << subscript;
}

}  // namespace
}  // namespace zolf
