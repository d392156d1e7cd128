#pragma once
/// What the process sets up for itself before the first file service runs.

#include <string_view>

namespace zolf::host {

class RunLoop;

/// What a line of the program on standard error begins with, as a Unix
/// tool's does: its name.
constexpr std::string_view kStandardErrorPrefix = "zolf: ";

/// Opens /dev/null on each of the standard handles 0, 1 and 2 that is
/// closed, before anything else is opened: a descriptor the process opens
/// for itself must never stand in for standard input or output. Standard
/// input is then empty and output goes nowhere.
void openClosedStandardHandles();

/// Ignores SIGPIPE and SIGXFSZ, so that a write to a pipe or FIFO whose
/// reader has gone, or one past the file-size limit, comes back from the
/// write as a failure (EPIPE) or a short write (EFBIG) that the program
/// reports, instead of ending the process without a word.
void prepareProcess();

/// Writes every byte to fd, a standard stream, waiting for room in `loop`;
/// once termination is asked for, only what fd takes at once. A terminal is
/// written through a terminal device of its own (no other file writes a
/// terminal), the rest through writeWhole (signal_waits.h). It allocates
/// nothing. True when every byte went; else errno says why.
bool writeStandardStream(RunLoop& loop, int fd, std::string_view bytes);

/// Writes bytes to standard output as they are, for a run that could not
/// set up its console; failures are ignored, as nothing is left to report.
void writeStandardOutput(RunLoop& loop, std::string_view bytes);
/// The same for standard error.
void writeStandardError(RunLoop& loop, std::string_view bytes);

}  // namespace zolf::host
