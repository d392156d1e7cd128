/*
 * Turns the program's arguments into one CommandLineRequest and answers the requests that need no
 * run. readCommandLine goes through the arguments from left to right: an option that prints, an
 * unknown option or a name option without its name returns at once, while names, --lf and the
 * first operand are collected and judged after the loop. nameOf picks a name out as given, and
 * takeName converts it through localeTextToCp437. answerCommandLine then writes the request's text
 * or line and gives the return code, or nothing for a run or a copy. Reading the arguments writes
 * nothing and keeps no state between calls.
 */
#include "posix/command_line.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "ports/ascii.h"
#include "posix/cp437.h"
#include "ports/process.h"

#ifndef ZOLF_VERSION
#error "ZOLF_VERSION must name the version (set by the build)"
#endif

namespace zolf::host {
namespace {

// Nothing ties this text to the parser: an option added to kOptions or readCommandLine has to be
// written in here by hand. The doubled backslashes of the example print as \r, which the shell's
// printf turns into CR.
constexpr std::string_view kUsage =
    "Usage: zolf --load IN --save OUT [--lf]\n"
    "       zolf [--lf]\n"
    "       zolf --help | --version\n"
    "\n"
    "With --load and --save, copies the text file IN to OUT and asks nothing:\n"
    "the copy holds a first line of STX (02h), the lines of IN and a last line\n"
    "of ENQ (05h), every line ended by CR LF. Names follow the DOS rules (8.3,\n"
    "C: is the current directory, devices such as LPT1:), in the locale's\n"
    "characters; '-' is standard input as IN and standard output as OUT.\n"
    "  zolf --load notes.dos --save notes.stx\n"
    "  zolf --load - --save - < notes.dos > notes.stx\n"
    "Return code 0 after the copy, 255 after a fault (one line on standard\n"
    "error), 2 after a usage error; a break (Ctrl+C) ends it by SIGINT.\n"
    "\n"
    "Without --load and --save, the dialogue:\n"
    "Asks two questions, the name of a text file to load and the name of a file\n"
    "to save to, and makes the same copy. From a script, end each answer with CR:\n"
    "  printf 'in.txt\\rout.txt\\r' | zolf > log; echo $?\n"
    "Return code 0 after a copy (and after a break), 255 after an error report.\n"
    "\n"
    "A text file's lines must end in CR LF or CR: a file with LF line ends is\n"
    "read as one line, unless --lf is given, which ends a line at an LF alone\n"
    "too (the copy's lines still end in CR LF).\n"
    "\n"
    "Options:\n"
    "  -l, --load IN    the file to load ('-': standard input)\n"
    "  -s, --save OUT   the file to save to ('-': standard output)\n"
    "  --lf             an LF alone ends a line of the file loaded\n"
    "  -h, --help       this text\n"
    "  --version        the name and the version\n"
    "Any other argument that begins with '-' is refused with return code 2 and a\n"
    "line on standard error; '--' ends the options. Beside --load and --save no\n"
    "other argument is taken; without them every other argument is ignored.\n"
    "\n"
    "Environment:\n"
    "  ZOLF_DRIVE_<letter>      host directory of a drive, e.g. ZOLF_DRIVE_D=/mnt/data\n"
    "  ZOLF_LPT1 .. ZOLF_LPT3   printer file, or |command that receives the bytes\n"
    "  ZOLF_COM1, ZOLF_COM2     serial port device (default /dev/ttyS0, /dev/ttyS1)\n"
    "\n"
    "The manual: man zolf\n";

// Joined from adjacent literals, so the build must define ZOLF_VERSION as a quoted string, not as
// a bare number.
constexpr std::string_view kVersion = "zolf " ZOLF_VERSION "\n";

constexpr std::string_view kEndOfOptions = "--";
constexpr char kOptionMark = '-';
constexpr std::string_view kStandardStream = "-";
constexpr std::string_view kLfOption = "--lf";
// Begins with a blank and ends the line, so a message put before it brings neither.
constexpr std::string_view kOptionsListed = " (zolf --help lists the options)\n";

// An argument that is answered by a text alone. Both views point at constants, so a request can
// carry the text without owning it.
struct Option {
  std::string_view argument;
  std::string_view text;
};

// Compared with the whole argument: --help=1 and -hv match none of these and end as unknown
// options.
constexpr std::array kOptions{
    Option{"--help", kUsage},
    Option{"-h", kUsage},
    Option{"--version", kVersion},
};

/// The two options that take a file name: the long form (also written
/// --load=IN), the short one and what the name is called in a usage error.
struct NameOption {
  std::string_view longForm;
  std::string_view shortForm;
  // Stands at the start of a message, as in "the name to load is given twice".
  std::string_view what;
};
constexpr NameOption kLoad{"--load", "-l", "the name to load"};
constexpr NameOption kSave{"--save", "-s", "the name to save to"};
constexpr char kValueMark = '=';

// The control characters of Latin-1 beside those of ASCII (C1): shown by
// their number only, as a terminal may act on them.
constexpr char32_t kFirstUpperControl = 0x80;
constexpr char32_t kFirstShownCharacter = 0xA0;

// An option is an argument that begins with '-' and is more than that: a
// lone "-" is an operand (by custom, standard input), which is ignored.
bool isOption(std::string_view argument) { return argument.size() > 1 && argument[0] == kOptionMark; }

void appendEscaped(std::string* out, std::string_view bytes) {
  for (const char c : bytes) {
    char escaped[sizeof "\\xHH"];
    // Without the cast a byte from 80h up would be sign-extended where char is signed: 9Bh would
    // print as FFFFFF9B and be cut to the buffer's four characters.
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<uint8_t>(c));
    *out += escaped;
  }
}

// The bytes of an argument as a line of standard error shows them: a
// control character (of ASCII, or of Latin-1 in the locale's encoding) and
// bytes that are no character of it as \xHH, so that none of them acts on a
// terminal.
std::string shown(std::string_view argument, bool utf8) {
  std::string out;
  size_t i = 0;
  while (i < argument.size()) {
    size_t length = 1;
    // decodeUtf8 sets length to the bytes it took, at least 1 even when they form no character, so
    // the loop moves on. In Latin-1 a byte is its own character.
    const char32_t c = utf8 ? decodeUtf8(argument.substr(i), &length) : static_cast<uint8_t>(argument[i]);
    const std::string_view bytes = argument.substr(i, length);
    // In UTF-8, C2 9B decodes to 9Bh, a control, and both its bytes are escaped; C3 A9 decodes to
    // E9h and is kept as it stands.
    const bool control = c == kNoCharacter || c < ascii::kBlank || c == ascii::kDel ||
                         (c >= kFirstUpperControl && c < kFirstShownCharacter);
    if (control)
      appendEscaped(&out, bytes);
    else
      out += bytes;
    i += length;
  }
  return out;
}

// Adds only the prefix: the line has to bring its own newline.
CommandLineRequest usageError(std::string line) {
  CommandLineRequest request;
  request.kind = CommandLineRequest::Kind::kUsageError;
  request.usage = std::string(kStandardErrorPrefix) + line;
  return request;
}

CommandLineRequest usageErrorListed(std::string_view line) {
  return usageError(std::string(line) + std::string(kOptionsListed));
}

// The name given to an option of `option` in `argument` (and the argument
// after it when the name stands there), or nothing when the argument is not
// that option. *missing is set when the name is not there at all.
std::optional<std::string_view> nameOf(const NameOption& option, std::span<const char* const> arguments, size_t* i,
                                       bool* missing) {
  const std::string_view argument(arguments[*i]);
  // Takes the argument after the option. Moving *i, the caller's loop index, keeps the name from
  // being read again as an option or an operand: in "-s --" the "--" is the name and ends nothing.
  auto next = [&]() -> std::optional<std::string_view> {
    if (*i + 1 >= arguments.size() || arguments[*i + 1] == nullptr) {
      *missing = true;
      // An empty view and not nullopt, which would tell the caller that this is some other option
      // and have it reported as unknown.
      return std::string_view();
    }
    ++*i;
    return std::string_view(arguments[*i]);
  };
  if (argument == option.longForm || argument == option.shortForm) return next();
  // The size test makes sure that there is a character after the long form to look at. --load=IN
  // gives IN, and --load= gives an empty name that counts as given; --loadx has no '=' there and
  // is not this option. The short form has no such spelling, so -l=IN is unknown.
  if (argument.size() > option.longForm.size() && argument.starts_with(option.longForm) &&
      argument[option.longForm.size()] == kValueMark)
    return argument.substr(option.longForm.size() + 1);
  return std::nullopt;
}

// A name as the run takes it, or the usage error that refuses it.
std::optional<CommandLineRequest> takeName(const NameOption& option, std::string_view given, bool utf8,
                                           GivenName* name) {
  // Tested before any conversion. cp437 stays empty, and standardStream alone tells what is meant.
  if (given == kStandardStream) {
    name->standardStream = true;
    return std::nullopt;
  }
  const LocaleText text = localeTextToCp437(given, utf8);
  if (!text.converted) {
    std::string line = std::string(option.what) + " '" + shown(given, utf8) + "' holds ";
    // Bytes that decode to nothing have no character number, so the byte at which they start is
    // shown instead.
    if (text.character == kNoCharacter) {
      char byte[sizeof "\\xHH"];
      std::snprintf(byte, sizeof byte, "\\x%02X", static_cast<uint8_t>(given[text.at]));
      line += std::string("the byte ") + byte + ", which is no character of the locale's encoding\n";
    } else {
      // Room for six digits, the longest number; a short one is padded to four, so 85h reads
      // U+0085.
      char number[sizeof "U+10FFFF"];
      std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(text.character));
      // A control from 80h to 9Fh is told by its number only. Nothing below 80h gets here, as
      // localeTextToCp437 takes those bytes unchanged.
      if (text.character >= kFirstShownCharacter) line += "'" + std::string(given.substr(text.at, text.length)) + "' ";
      line += std::string("(") + number + "), a character that code page 437 lacks\n";
    }
    return usageError(line);
  }
  // Counted after the conversion, in bytes of code page 437: 255 times U+00E9 is 510 bytes of
  // UTF-8 and still fits.
  if (text.cp437.size() > kLongestGivenName)
    return usageError(std::string(option.what) + " is longer than " + std::to_string(kLongestGivenName) + " bytes\n");
  name->cp437 = text.cp437;
  return std::nullopt;
}

}  // namespace

// The argument of an unknown option is a view into the caller's strings, which must outlive the
// request; the names of a copy are strings of its own. Null entries in the list are passed over.
CommandLineRequest readCommandLine(std::span<const char* const> arguments, bool utf8) {
  std::optional<std::string_view> load, save;
  // A name given twice is refused unless an option that decides comes after.
  std::optional<CommandLineRequest> givenTwice;
  bool lfEndsLine = false;
  std::string_view operand;  // the first argument that is no option
  bool operandGiven = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == nullptr) continue;
    const std::string_view argument(arguments[i]);
    if (argument == kEndOfOptions) {
      // Whatever follows "--" is an operand, even --help. Only the first operand is needed, for
      // the error message below, so the search ends there and does not start when one came
      // earlier.
      for (size_t k = i + 1; k < arguments.size() && !operandGiven; ++k) {
        if (arguments[k] == nullptr) continue;
        operand = arguments[k];
        operandGiven = true;
      }
      break;
    }
    if (!isOption(argument)) {
      if (!operandGiven) operand = argument;
      operandGiven = true;
      continue;
    }
    for (const Option& option : kOptions) {
      if (argument != option.argument) continue;
      CommandLineRequest print;
      print.kind = CommandLineRequest::Kind::kPrint;
      print.text = option.text;
      return print;
    }
    if (argument == kLfOption) {
      lfEndsLine = true;
      continue;
    }
    bool named = false;
    // slot points at load or save above. The long and the short form fill the same one, so -s a
    // --save=b counts as a name given twice.
    for (auto [option, slot] : {std::pair{&kLoad, &load}, std::pair{&kSave, &save}}) {
      bool missing = false;
      const std::optional<std::string_view> name = nameOf(*option, arguments, &i, &missing);
      if (!name) continue;
      // Tested before the name is stored, as the empty view that comes with it would pass for a
      // given name.
      if (missing) return usageErrorListed("option '" + shown(argument, utf8) + "' needs a file name");
      // Kept and not returned, so that -l a -l b --version still prints the version. Only the
      // first repeat is reported.
      if (*slot && !givenTwice) givenTwice = usageErrorListed(std::string(option->what) + " is given twice");
      *slot = *name;
      named = true;
      break;
    }
    if (named) continue;
    CommandLineRequest unknown;
    unknown.kind = CommandLineRequest::Kind::kUnknownOption;
    unknown.argument = argument;
    unknown.usage = unknownOptionLine(argument, utf8);
    return unknown;
  }
  // From here the order of the checks picks the one error told: -l a -l b is a name given twice,
  // not a missing --save.
  if (givenTwice) return *givenTwice;
  CommandLineRequest request;
  request.lfEndsLine = lfEndsLine;
  // The kind is still its default, kRun, and an operand is dropped without a word.
  if (!load && !save) return request;
  if (!save) return usageErrorListed("--load needs --save too");
  if (!load) return usageErrorListed("--save needs --load too");
  if (operandGiven)
    return usageErrorListed("unexpected argument '" + shown(operand, utf8) + "' beside --load and --save");
  // --load is converted first, so when both names are refused only its error is told.
  if (auto refused = takeName(kLoad, *load, utf8, &request.load)) return *refused;
  if (auto refused = takeName(kSave, *save, utf8, &request.save)) return *refused;
  request.kind = CommandLineRequest::Kind::kCopy;
  return request;
}

std::string unknownOptionLine(std::string_view argument, bool utf8) {
  return std::string(kStandardErrorPrefix) + "unknown option '" + shown(argument, utf8) + "'" +
         std::string(kOptionsListed);
}

std::optional<int> answerCommandLine(RunLoop& loop, const CommandLineRequest& request) {
  switch (request.kind) {
    case CommandLineRequest::Kind::kRun:
    case CommandLineRequest::Kind::kCopy:
      return std::nullopt;
    case CommandLineRequest::Kind::kUnknownOption:
      // Nothing else to tell when standard error takes it not.
      writeStandardStream(loop, STDERR_FILENO, request.usage);
      return kCommandLineUnknownOption;
    case CommandLineRequest::Kind::kUsageError:
      writeStandardStream(loop, STDERR_FILENO, request.usage);
      return kCommandLineUsageError;
    // Leaves the switch for the write below, whose failure changes the return code.
    case CommandLineRequest::Kind::kPrint:
      break;
  }
  if (writeStandardStream(loop, STDOUT_FILENO, request.text)) return kCommandLineAnswered;
  // Built before the second write, which may set errno anew. Whether that write succeeds does not
  // matter to the return code.
  const std::string failure =
      std::string(kStandardErrorPrefix) + "cannot write to standard output: " + std::strerror(errno) + "\n";
  writeStandardStream(loop, STDERR_FILENO, failure);
  return kCommandLineOutputFailed;
}

}  // namespace zolf::host
