/*
 * Turns the argument list into a request, and the request into output and a return code.
 * readCommandLine only classifies and writes nothing; answerCommandLine acts on its result and
 * does the writing. A request copies no text: its views point into the constant texts below or
 * into the caller's arguments, which must outlive it.
 */
#include "host/command_line.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/ascii.h"
#include "host/process.h"

#ifndef ZOLF_VERSION
#error "ZOLF_VERSION must name the version (set by the build)"
#endif

namespace zolf::host {
namespace {

// The options and return code 2 are spelled out by hand here, so a change to kOptions or
// kCommandLineUnknownOption needs the same change in this text.
constexpr std::string_view kUsage =
    "Usage: zolf [--help | --version]\n"
    "\n"
    "Asks two questions, the name of a text file to load and the name of a file\n"
    "to save to, and writes a copy of the text framed by a first line holding STX\n"
    "(02h) and a last line holding ENQ (05h), every line ended by CR LF. Names\n"
    "follow the DOS rules (8.3, C: is the current directory). A text file's lines\n"
    "must end in CR LF: a file with LF line ends is read as one line.\n"
    "\n"
    "From a script, end each answer with CR:\n"
    "  printf 'in.txt\\rout.txt\\r' | zolf > log; echo $?\n"
    "Return code 0 after a copy (and after a break), 255 after an error report.\n"
    "\n"
    "Environment:\n"
    "  ZOLF_DRIVE_<letter>      host directory of a drive, e.g. ZOLF_DRIVE_D=/mnt/data\n"
    "  ZOLF_LPT1 .. ZOLF_LPT3   printer file, or |command that receives the bytes\n"
    "  ZOLF_COM1, ZOLF_COM2     serial port device (default /dev/ttyS0, /dev/ttyS1)\n"
    "\n"
    "Options: --help (or -h), --version. Any other argument that begins with '-'\n"
    "is refused with return code 2 and a line on standard error; '--' ends the\n"
    "options, and every other argument is ignored. The manual: man zolf\n";

// Adjacent literals are joined by the compiler, so ZOLF_VERSION must expand to a quoted string.
constexpr std::string_view kVersion = "zolf " ZOLF_VERSION "\n";

constexpr std::string_view kEndOfOptions = "--";
constexpr char kOptionMark = '-';

struct Option {
  std::string_view argument;
  std::string_view text;
};

// A new row is enough for readCommandLine to accept another option that prints a text.
constexpr std::array kOptions{
    Option{"--help", kUsage},
    Option{"-h", kUsage},
    Option{"--version", kVersion},
};


// An option is an argument that begins with '-' and is more than that: a
// lone "-" is an operand (by custom, standard input), which is ignored.
bool isOption(std::string_view argument) { return argument.size() > 1 && argument[0] == kOptionMark; }

}  // namespace

CommandLineRequest readCommandLine(std::span<const char* const> arguments) {
  for (const char* given : arguments) {
    // A string_view must not be built from a null pointer.
    if (given == nullptr) continue;
    const std::string_view argument(given);
    // This test has to come before isOption, which also accepts "--" and would let it be reported
    // as unknown.
    if (argument == kEndOfOptions) break;
    if (!isOption(argument)) continue;
    // The whole argument must match, case included: "--HELP" and "--help=1" find no row and count
    // as unknown.
    for (const Option& option : kOptions) {
      if (argument == option.argument) return {CommandLineRequest::Kind::kPrint, option.text, {}};
    }
    return {CommandLineRequest::Kind::kUnknownOption, {}, argument};
  }
  return {};
}

std::string unknownOptionLine(std::string_view argument) {
  std::string line = "zolf: unknown option '";
  for (const char c : argument) {
    const auto b = static_cast<uint8_t>(c);
    if (ascii::isControl(b) || b == ascii::kDel) {
      // Room for four characters and the closing NUL: byte 1Bh becomes \x1B.
      char escaped[sizeof "\\xHH"];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      line += escaped;
    } else {
      // Bytes from 80h up pass unchanged, so a UTF-8 argument stays readable.
      line.push_back(c);
    }
  }
  line += "' (zolf --help lists the options)\n";
  return line;
}

std::optional<int> answerCommandLine(int argc, const char* const* argv) {
  // With argc 0 the subtraction below would give -1, which as a size_t is a huge length.
  if (argc < 2) return std::nullopt;
  const CommandLineRequest request = readCommandLine({argv + 1, static_cast<std::size_t>(argc - 1)});
  switch (request.kind) {
    case CommandLineRequest::Kind::kRun:
      return std::nullopt;
    case CommandLineRequest::Kind::kUnknownOption:
      // Nothing else to tell when standard error takes it not.
      writeStandardStream(STDERR_FILENO, unknownOptionLine(request.argument));
      return kCommandLineUnknownOption;
    case CommandLineRequest::Kind::kPrint:
      break;
  }
  if (writeStandardStream(STDOUT_FILENO, request.text)) return kCommandLineAnswered;
  // The message takes errno before the second write, which could change it. That write's own
  // result is ignored, and the return code still tells of the failure.
  const std::string failure = std::string("zolf: cannot write to standard output: ") + std::strerror(errno) + "\n";
  writeStandardStream(STDERR_FILENO, failure);
  return kCommandLineOutputFailed;
}

}  // namespace zolf::host
