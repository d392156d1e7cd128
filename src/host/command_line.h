#pragma once
/// The only arguments the program reads: --help (or -h) and --version, which
/// print their text on standard output and end the process with 0 before any
/// run begins: no dialogue, no file, no terminal setting touched. Any other
/// argument that begins with '-' is an unknown option: one line on standard
/// error names it, and the process ends with 2, touching nothing either.
/// Arguments are read in order and the first option decides; "--" ends the
/// options, and every argument that is no option (a lone "-" included) is
/// ignored.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zolf::host {

/// Return codes of a command line answered without a run.
constexpr int kCommandLineAnswered = 0;
constexpr int kCommandLineOutputFailed = 1;  ///< standard output took not the text
constexpr int kCommandLineUnknownOption = 2;

/// What the arguments ask for.
struct CommandLineRequest {
  enum class Kind { kRun, kPrint, kUnknownOption };
  Kind kind = Kind::kRun;
  std::string_view text;      ///< kPrint: the text for standard output
  std::string_view argument;  ///< kUnknownOption: the argument as given
};

/// Reads `arguments` (without the program's name).
CommandLineRequest readCommandLine(std::span<const char* const> arguments);

/// The line on standard error for an unknown option: its bytes, control
/// bytes shown as \xHH, and where the options are listed.
std::string unknownOptionLine(std::string_view argument);

/// Answers what `arguments` ask for (a text on standard output, or the line
/// on standard error for an unknown option) and gives the process's return
/// code, or nothing when the run is to go on.
std::optional<int> answerCommandLine(int argc, const char* const* argv);

}  // namespace zolf::host
