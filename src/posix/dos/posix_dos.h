#pragma once
/// The file services of dos.h over POSIX: drives over host directories, DOS
/// paths resolved component by component against host directory entries, and
/// every host fault mapped onto DOS error codes, extended errors and critical
/// errors.

#include <memory>

#include "ports/dos.h"
#include "ports/run_loop.h"

namespace zolf::host {

/// How standard output is written when it is a terminal.
enum class TerminalOutput {
  kAsItIs,     ///< the bytes as they are (the dialogue draws on its screen)
  kAsConsole,  ///< as CON is written: every byte its glyph, so no file's byte acts on the terminal
};

/// Drive C: is the working directory at start; other drives come from the
/// environment variables ZOLF_DRIVE_<letter>. Reads and writes go on after a
/// signal that lets them (the interrupt signal), but once a termination
/// signal has been received (attention.h) a read or write on a pipe or
/// device that would have to wait fails at once instead.
std::unique_ptr<Dos> makePosixDos(RunLoop& loop, TerminalOutput standardOutput = TerminalOutput::kAsItIs);

}  // namespace zolf::host
