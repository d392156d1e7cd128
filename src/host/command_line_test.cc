/*
 * Checks how arguments are classified and how the error line is worded, by comparing returned
 * values, so no process is started and no stream is captured.
 */
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace zolf::host {
namespace {

using Kind = CommandLineRequest::Kind;

// The vector is gone after the call, but the request's views point to the string literals, not to
// its elements.
CommandLineRequest read(std::vector<const char*> arguments) { return readCommandLine(arguments); }

TEST(CommandLine, HelpAndVersionAreAnswered) {
  ASSERT_EQ(read({"--help"}).kind, Kind::kPrint);
  EXPECT_EQ(read({"--help"}).text.substr(0, 6), "Usage:");
  EXPECT_EQ(read({"-h"}).text, read({"--help"}).text);
  EXPECT_EQ(read({"--version"}).text.substr(0, 5), "zolf ");
  // The first option decides; operands before it are passed over.
  EXPECT_EQ(read({"in.txt", "--version", "--help"}).text, read({"--version"}).text);
  EXPECT_EQ(read({"--help", "--bogus"}).kind, Kind::kPrint);
}

TEST(CommandLine, OperandsAreIgnoredAndDoubleDashEndsTheOptions) {
  // "-" and "" are too short to be options, while "--help" and "-x" are shielded by the "--"
  // before them.
  for (const auto& arguments : std::vector<std::vector<const char*>>{
           {}, {"in.txt"}, {"-"}, {""}, {"--"}, {"--", "--help"}, {"in.txt", "--", "-x"}, {"-", "out.txt"}}) {
    EXPECT_EQ(read(arguments).kind, Kind::kRun) << arguments.size();
  }
}

TEST(CommandLine, AnyOtherDashArgumentIsAnUnknownOption) {
  for (const char* option : {"--bogus", "-x", "--vers", "--HELP", "-help", "-hv", "--help=1", "---"}) {
    // The operand in front must be passed over, and the valid --help behind must not win over the
    // unknown option.
    const CommandLineRequest request = read({"in.txt", option, "--help"});
    EXPECT_EQ(request.kind, Kind::kUnknownOption) << option;
    EXPECT_EQ(request.argument, option);
  }
}

TEST(CommandLine, TheUnknownOptionLineNamesItWithControlBytesEscaped) {
  EXPECT_EQ(unknownOptionLine("--bogus"), "zolf: unknown option '--bogus' (zolf --help lists the options)\n");
  // ESC and DEL are escaped, while the two bytes C3h A9h, one UTF-8 character, come through as
  // given.
  EXPECT_EQ(unknownOptionLine("-\x1b[2J\x7f\xc3\xa9"),
            "zolf: unknown option '-\\x1B[2J\\x7F\xc3\xa9' (zolf --help lists the options)\n");
}

}  // namespace
}  // namespace zolf::host
