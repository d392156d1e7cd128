#include "program/line_table.h"

#include <gtest/gtest.h>

#include "program/variables.h"
#include "testing/run_error_testing.h"

namespace zolf {
namespace {

TEST(LineTable, OnlySubscriptsZeroToTwoThousand) {
  EXPECT_EQ(LineTable::findSlot(0), variables::slot(0));
  EXPECT_EQ(LineTable::findSlot(2000), variables::slot(2000));
  EXPECT_EQ(errorOf([] { LineTable::findSlot(2001); }), err::kSubscriptOutOfRange);
  EXPECT_EQ(errorOf([] { LineTable::findSlot(-1); }), err::kSubscriptOutOfRange);
}

}  // namespace
}  // namespace zolf
