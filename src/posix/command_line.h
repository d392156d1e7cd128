#pragma once
/// The arguments the program reads, before anything of a run is set up.
///
/// --help (or -h) and --version print their text on standard output and end
/// the process with 0: no dialogue, no file, no terminal setting touched. Any
/// other argument that begins with '-' and is none of the options below is an
/// unknown option: one line on standard error names it, and the process ends
/// with 2, touching nothing either. Arguments are read in order and the first
/// of these decides; "--" ends the options.
///
/// --load IN and --save OUT (also --load=IN and -l IN, and the same for
/// --save and -s) ask for the copy without a dialogue: the two names are
/// taken whole, converted from the locale's encoding to code page 437 as
/// typed keys are, "-" standing for standard input as IN and standard output
/// as OUT. One without the other, a name that code page 437 cannot hold, one
/// given twice or an argument beside them is a usage error: a line on
/// standard error and 2. --lf, in either mode, has an LF alone end a line of
/// the file loaded. Without --load and --save every argument that is no
/// option (a lone "-" included) is ignored, as ever.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ports/run_loop.h"

namespace zolf::host {

/// Return codes of a command line answered without a run.
constexpr int kCommandLineAnswered = 0;
constexpr int kCommandLineOutputFailed = 1;  ///< standard output took not the text
constexpr int kCommandLineUnknownOption = 2;
constexpr int kCommandLineUsageError = 2;

/// The longest name the command line takes: an answer of the dialogue holds
/// no more.
constexpr size_t kLongestGivenName = 255;

/// A file name given on the command line.
struct GivenName {
  std::string cp437;            ///< the name in code page 437
  bool standardStream = false;  ///< "-": standard input to load, standard output to save to
};

/// What the arguments ask for.
struct CommandLineRequest {
  enum class Kind { kRun, kCopy, kPrint, kUnknownOption, kUsageError };
  Kind kind = Kind::kRun;
  std::string_view text;      ///< kPrint: the text for standard output
  std::string_view argument;  ///< kUnknownOption: the argument as given
  std::string usage;          ///< kUnknownOption, kUsageError: the line for standard error
  bool lfEndsLine = false;    ///< kRun, kCopy: --lf was given
  GivenName load;             ///< kCopy
  GivenName save;             ///< kCopy
};

/// Reads `arguments` (without the program's name); utf8 tells the locale's
/// encoding of the names (else Latin-1).
CommandLineRequest readCommandLine(std::span<const char* const> arguments, bool utf8 = true);

/// The line on standard error for an unknown option: its bytes, control
/// characters and bytes that are no character of the locale's encoding
/// (UTF-8, else Latin-1) shown as \xHH, and where the options are listed.
std::string unknownOptionLine(std::string_view argument, bool utf8 = true);

/// Answers what the request asks for when it is no run (a text on standard
/// output, the line on standard error of an unknown option or a usage
/// error) and gives the process's return code, or nothing when the run is
/// to go on.
std::optional<int> answerCommandLine(RunLoop& loop, const CommandLineRequest& request);

}  // namespace zolf::host
