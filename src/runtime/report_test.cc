/*
 * Checks whole reports byte for byte, since their form is fixed, and shows how the code selects
 * the parts: line and address, address only, or the bare message.
 */
#include "runtime/report.h"

#include <gtest/gtest.h>

#include "shared/messages.h"
#include "shared/run_error.h"

namespace zolf {
namespace {

TEST(Report, NumberedErrorHasEveryPieceInOrder) {
  EXPECT_EQ(reportBytes(err::kFileNotFound, 0x00F1),
            "\r\nFile not found in line No line number in module ZOLF     at address 1000:00F1\r\n");
}

TEST(Report, CodeWithoutTextIsUnprintable) {
  // A code without a text still gets its line part and address; only the message is replaced.
  EXPECT_EQ(reportBytes(200, 0x0194),
            "\r\nUnprintable error in line No line number in module ZOLF     at address 1000:0194\r\n");
  // 55 has a text although this program does not raise it often; 1 has none.
  EXPECT_EQ(messageText(1), "Unprintable error");
  EXPECT_EQ(messageText(err::kFileAlreadyOpen), "File already open");
}

TEST(Report, FatalConditionsByGroup) {
  EXPECT_EQ(reportBytes(err::kStringSpaceCorrupt, 0x0153),
            "\r\nString space corrupt in line No line number in module ZOLF     at address 1000:0153\r\n");
  // The message itself says there is no line number, so the line part is left out but the address
  // stays.
  EXPECT_EQ(reportBytes(0x9400, 0x0010), "\r\nNo line number in module ZOLF     at address 1000:0010\r\n");
  // A fatal code drops the address too, so the offset passed in does not show.
  EXPECT_EQ(reportBytes(0x9802, 0x0010), "\r\nOut of memory\r\n");
  EXPECT_EQ(reportBytes(0x9A04, 0), "\r\nrun-time error R6004\r\n- DOS 2.10 or later required");
  EXPECT_EQ(reportBytes(0x9A0F, 0), "\r\nrun-time error R6015\r\n- unexpected interrupt\r\n");
}

TEST(Report, OffsetsAreFourUpperCaseHexDigits) {
  EXPECT_NE(reportBytes(err::kDiskFull, 0x01AB).find("1000:01AB\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zolf
