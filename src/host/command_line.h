#pragma once
/// The only arguments the program reads: --help (or -h) and --version, which
/// print their text on standard output and end the process with 0 before any
/// run begins: no dialogue, no file, no terminal setting touched. Every other
/// argument is ignored.

#include <optional>
#include <span>
#include <string_view>

namespace zolf::host {

/// The text that the first of --help, -h and --version among `arguments`
/// asks for, or nothing when none of them is there (then the run goes on).
std::optional<std::string_view> commandLineText(std::span<const char* const> arguments);

/// Writes the text `arguments` ask for to standard output and gives the
/// process's return code (0; 1 when standard output takes it not), or nothing
/// when the run is to go on.
std::optional<int> answerCommandLine(int argc, const char* const* argv);

}  // namespace zolf::host
