#include "host/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace zolf::host {
namespace {

std::optional<std::string_view> textFor(std::vector<const char*> arguments) {
  return commandLineText(arguments);
}

TEST(CommandLine, HelpAndVersionAreAnsweredAnythingElseIsIgnored) {
  ASSERT_TRUE(textFor({"--help"}));
  EXPECT_EQ(textFor({"--help"})->substr(0, 6), "Usage:");
  EXPECT_EQ(textFor({"-h"}), textFor({"--help"}));
  EXPECT_EQ(textFor({"--version"})->substr(0, 5), "zolf ");
  EXPECT_EQ(textFor({"in.txt", "--version", "--help"}), textFor({"--version"}));
  EXPECT_FALSE(textFor({}));
  EXPECT_FALSE(textFor({"in.txt", "-help", "--HELP", "-v", "--versions", ""}));
}

}  // namespace
}  // namespace zolf::host
