#include "host/command_line.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#ifndef ZOLF_VERSION
#error "ZOLF_VERSION must name the version (set by the build)"
#endif

namespace zolf::host {
namespace {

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
    "Any other argument is ignored. The manual: man zolf\n";

constexpr std::string_view kVersion = "zolf " ZOLF_VERSION "\n";

struct Option {
  std::string_view argument;
  std::string_view text;
};

constexpr std::array kOptions{
    Option{"--help", kUsage},
    Option{"-h", kUsage},
    Option{"--version", kVersion},
};

bool writeAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::optional<std::string_view> commandLineText(std::span<const char* const> arguments) {
  for (const char* argument : arguments) {
    if (argument == nullptr) continue;
    for (const Option& option : kOptions) {
      if (argument == option.argument) return option.text;
    }
  }
  return std::nullopt;
}

std::optional<int> answerCommandLine(int argc, const char* const* argv) {
  if (argc < 2) return std::nullopt;
  const auto text = commandLineText({argv + 1, static_cast<std::size_t>(argc - 1)});
  if (!text) return std::nullopt;
  if (writeAll(*text)) return 0;
  const std::string failure = std::string("zolf: cannot write to standard output: ") + std::strerror(errno) + "\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, failure.data(), failure.size());
  return 1;
}

}  // namespace zolf::host
