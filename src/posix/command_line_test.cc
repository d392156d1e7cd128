/*
 * Checks how argument lists become requests, the exact text of the error lines and the conversion
 * of names. Most of it goes through read, which takes the locale as UTF-8; the Latin-1 cases pass
 * the flag themselves. Nothing here calls answerCommandLine, so no output is written and no return
 * code is tested.
 */
#include "posix/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zolf::host {
namespace {

using Kind = CommandLineRequest::Kind;

// The request may hold a view of an argument. It stays valid after the vector is gone because it
// looks at the characters, here string literals, and not at the vector.
CommandLineRequest read(std::vector<const char*> arguments) { return readCommandLine(arguments); }

TEST(CommandLine, HelpAndVersionAreAnswered) {
  ASSERT_EQ(read({"--help"}).kind, Kind::kPrint);
  EXPECT_EQ(read({"--help"}).text.substr(0, 6), "Usage:");
  EXPECT_EQ(read({"-h"}).text, read({"--help"}).text);
  EXPECT_EQ(read({"--version"}).text.substr(0, 5), "zolf ");
  // The first option decides; operands before it are passed over.
  EXPECT_EQ(read({"in.txt", "--version", "--help"}).text, read({"--version"}).text);
  // --help returns before --bogus is read, so the unknown option goes unnoticed.
  EXPECT_EQ(read({"--help", "--bogus"}).kind, Kind::kPrint);
}

TEST(CommandLine, OperandsAreIgnoredAndDoubleDashEndsTheOptions) {
  // Covers no arguments at all, the empty string and a lone "-", which are no options, and --help
  // and -x behind "--", where they have become operands.
  for (const auto& arguments : std::vector<std::vector<const char*>>{
           {}, {"in.txt"}, {"-"}, {""}, {"--"}, {"--", "--help"}, {"in.txt", "--", "-x"}, {"-", "out.txt"}}) {
    EXPECT_EQ(read(arguments).kind, Kind::kRun) << arguments.size();
  }
}

TEST(CommandLine, AnyOtherDashArgumentIsAnUnknownOption) {
  // Near misses: options are neither shortened, bundled nor matched without regard to case, and
  // "---" is not the end of the options. The --help that follows each of them is not reached.
  for (const char* option : {"--bogus", "-x", "--vers", "--HELP", "-help", "-hv", "--help=1", "---"}) {
    const CommandLineRequest request = read({"in.txt", option, "--help"});
    EXPECT_EQ(request.kind, Kind::kUnknownOption) << option;
    EXPECT_EQ(request.argument, option);
  }
}

TEST(CommandLine, LoadAndSaveAskForTheCopyInEveryForm) {
  for (const auto& arguments : std::vector<std::vector<const char*>>{
           {"--load", "in.txt", "--save", "out.txt"},
           {"--load=in.txt", "--save=out.txt"},
           {"-l", "in.txt", "-s", "out.txt"},
           {"--save", "out.txt", "--lf", "--load", "in.txt"}}) {
    const CommandLineRequest request = read(arguments);
    ASSERT_EQ(request.kind, Kind::kCopy) << arguments[0];
    EXPECT_EQ(request.load.cp437, "in.txt");
    EXPECT_EQ(request.save.cp437, "out.txt");
    EXPECT_FALSE(request.load.standardStream || request.save.standardStream);
  }
  // A name is the next argument whatever it is, and "-" is a standard stream.
  const CommandLineRequest dashes = read({"-l", "-", "-s", "--", "--lf"});
  ASSERT_EQ(dashes.kind, Kind::kCopy);
  EXPECT_TRUE(dashes.load.standardStream);
  EXPECT_EQ(dashes.save.cp437, "--");
  EXPECT_TRUE(dashes.lfEndsLine);
  // An empty name after '=' is accepted as given, and the blanks and the comma of the other one
  // are kept.
  EXPECT_EQ(read({"--load=", "--save= a,b "}).save.cp437, " a,b ");
  // After '=' a leading '-' belongs to the name and makes no option of it.
  EXPECT_EQ(read({"--load=-x", "-s", "o"}).load.cp437, "-x");
  // --lf alone, beside the dialogue.
  EXPECT_EQ(read({"--lf"}).kind, Kind::kRun);
  // Without --load and --save the operand is no error and does not disturb --lf.
  EXPECT_TRUE(read({"--lf", "extra"}).lfEndsLine);
  EXPECT_FALSE(read({}).lfEndsLine);
}

TEST(CommandLine, UsageErrorsOfTheCopy) {
  const std::string listed = " (zolf --help lists the options)\n";
  // The whole line is compared, prefix and newline included. A missing name is told while the
  // arguments are read, so "--save b --load" complains of --load's name and not of a missing pair.
  // An operand is refused whether it stands before the options or behind "--", and its control
  // bytes are escaped.
  const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
      {{"--load", "a"}, "zolf: --load needs --save too" + listed},
      {{"--save", "b", "--lf"}, "zolf: --save needs --load too" + listed},
      {{"--save", "b", "--load"}, "zolf: option '--load' needs a file name" + listed},
      {{"-s"}, "zolf: option '-s' needs a file name" + listed},
      {{"-s", "a", "--save=b", "-l", "c"}, "zolf: the name to save to is given twice" + listed},
      {{"x", "-l", "a", "-s", "b"}, "zolf: unexpected argument 'x' beside --load and --save" + listed},
      {{"-l", "a", "-s", "b", "--", "\x1b"}, "zolf: unexpected argument '\\x1B' beside --load and --save" + listed},
  };
  for (const auto& [arguments, line] : cases) {
    const CommandLineRequest request = read(arguments);
    EXPECT_EQ(request.kind, Kind::kUsageError) << line;
    EXPECT_EQ(request.usage, line);
  }
  // The first option that decides still does.
  EXPECT_EQ(read({"--load", "a", "--help"}).kind, Kind::kPrint);
  // A repeated name waits for the end of the arguments, so an option that decides after it wins,
  // be it a known or an unknown one.
  EXPECT_EQ(read({"-l", "a", "-l", "b", "--version"}).kind, Kind::kPrint);
  EXPECT_EQ(read({"-l", "a", "-l", "b", "-x"}).kind, Kind::kUnknownOption);
  EXPECT_EQ(read({"--load", "a", "--bogus", "--save", "b"}).kind, Kind::kUnknownOption);
  // Only '=' may follow the long form in the same argument, --lf takes no value, and -load is not
  // read as -l with a name attached.
  EXPECT_EQ(read({"--loadx", "a"}).kind, Kind::kUnknownOption);
  EXPECT_EQ(read({"--lf=1"}).kind, Kind::kUnknownOption);
  EXPECT_EQ(read({"-load", "a"}).kind, Kind::kUnknownOption);
}

TEST(CommandLine, NamesAreConvertedFromTheLocaleToCodePage437) {
  const auto copy = [](const char* load, bool utf8 = true) {
    const std::vector<const char*> arguments = {"--load", load, "--save", "o"};
    return readCommandLine(arguments, utf8);
  };
  // U+00E9 takes two bytes in UTF-8 and one, 82h, in code page 437.
  EXPECT_EQ(copy("\xc3\xa9t\xc3\xa9.txt").load.cp437, "\x82t\x82.txt");
  // U+2500 becomes C4h, U+2302 becomes 7Fh and the no-break space U+00A0 becomes FFh.
  EXPECT_EQ(copy("\xe2\x94\x80\xe2\x8c\x82 \xc2\xa0").load.cp437, "\xc4\x7f \xff");
  EXPECT_EQ(copy("\x01\x7f").load.cp437, "\x01\x7f");  // bytes below 80h stay as they are
  EXPECT_EQ(copy("\xe9t\xe9", false).load.cp437, "\x82t\x82");  // Latin-1
  EXPECT_EQ(copy(std::string(255, 'n').c_str()).kind, Kind::kCopy);
  // The longest name still taken, here from single Latin-1 bytes that each convert to one byte.
  EXPECT_EQ(copy(std::string(255, '\xe9').c_str(), false).kind, Kind::kCopy);
  // The refusals fall into three kinds: a character that code page 437 lacks, bytes that are no
  // UTF-8 and a name of 256 bytes. The broken ones are a lone FFh, a character cut off after its
  // lead, an overlong form, a surrogate and a number past U+10FFFF. U+0085 is a control and is
  // told without being shown.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"\xc4\x80", "holds '\xc4\x80' (U+0100), a character that code page 437 lacks"},
      {"a\xc2\x85", "holds (U+0085), a character that code page 437 lacks"},
      {"\xff", "holds the byte \\xFF, which is no character of the locale's encoding"},
      {"\xc3", "holds the byte \\xC3, which is no character of the locale's encoding"},
      {"\xe0\x80\x80", "holds the byte \\xE0, which is no character of the locale's encoding"},
      {"\xed\xa0\x80", "holds the byte \\xED, which is no character of the locale's encoding"},
      {"\xf4\x90\x80\x80", "holds the byte \\xF4, which is no character of the locale's encoding"},
      {"\xf0\x9f\x98\x80", "holds '\xf0\x9f\x98\x80' (U+1F600), a character that code page 437 lacks"},
      {std::string(256, 'n'), "is longer than 255 bytes"},
  };
  for (const auto& [name, says] : refused) {
    const CommandLineRequest request = copy(name.c_str());
    EXPECT_EQ(request.kind, Kind::kUsageError) << says;
    EXPECT_NE(request.usage.find(says), std::string::npos) << request.usage;
    EXPECT_TRUE(request.usage.starts_with("zolf: the name to load ")) << request.usage;
  }
  // In Latin-1 the byte 80h is the character U+0080, so it is refused as lacking in code page 437
  // and not as a bad byte.
  EXPECT_NE(copy("\x80", false).usage.find("(U+0080)"), std::string::npos);
}

// What is shown does not depend on code page 437: C4 81 is U+0101, which the page lacks, yet it is
// printed as it is because it is a valid character and no control.
TEST(CommandLine, TheUnknownOptionLineNamesItWithControlBytesEscaped) {
  EXPECT_EQ(unknownOptionLine("--bogus"), "zolf: unknown option '--bogus' (zolf --help lists the options)\n");
  EXPECT_EQ(unknownOptionLine("-\x1b[2J\x7f\xc3\xa9"),
            "zolf: unknown option '-\\x1B[2J\\x7F\xc3\xa9' (zolf --help lists the options)\n");
  // The control characters of Latin-1 too, and bytes that are no character,
  // by the locale's encoding.
  EXPECT_EQ(unknownOptionLine("-\xc2\x9b[2J\xff\xc4\x81"),
            "zolf: unknown option '-\\xC2\\x9B[2J\\xFF\xc4\x81' (zolf --help lists the options)\n");
  // The byte 9Bh is a control by itself in Latin-1, while E9h is a letter and goes out raw.
  EXPECT_EQ(unknownOptionLine("-\x9b[2J\xe9", false),
            "zolf: unknown option '-\\x9B[2J\xe9' (zolf --help lists the options)\n");
  // The locale's flag has to reach the line through readCommandLine as well.
  EXPECT_EQ(readCommandLine(std::vector<const char*>{"-\x9b"}, false).usage,
            "zolf: unknown option '-\\x9B' (zolf --help lists the options)\n");
}

}  // namespace
}  // namespace zolf::host
