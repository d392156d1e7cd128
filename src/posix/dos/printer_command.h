#pragma once
/// A printer that is a host command: the command named by the printer's
/// environment variable is started with a pipe on its standard input, which
/// receives the printer's bytes, and is waited for when the printer closes.

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "ports/run_loop.h"

namespace zolf::host {

/// The words of a command text, split on blanks and tabs. There is no
/// quoting: every other byte belongs to a word.
std::vector<std::string> commandWords(const std::string& text);

/// Starts the command (its first word looked up on PATH, without a shell),
/// standard output and standard error on /dev/null, signals at their
/// defaults. Gives the write end of its input pipe and its process id, or -1
/// with errno when it cannot start.
int startPrinterCommand(const std::string& text, pid_t* child);

/// While one lives, a write to the pipe of a command that has gone raises
/// no SIGPIPE: the write fails with EPIPE instead (the signal it raised is
/// discarded when it ends, so that it is not delivered later).
class PipeSignalHeld {
 public:
  PipeSignalHeld();
  ~PipeSignalHeld();
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t before_;
  bool alreadyPending_;
};

/// How the wait for a command ended.
enum class CommandEnd {
  kDone,    ///< it exited with status 0
  kFailed,  ///< it exited otherwise, or could not be waited for
  kLeft,    ///< a break or a termination request came first: it runs on
};

/// Waits for the command (its input closed by the caller). A break or a
/// termination request ends the wait, and the command is left to end by
/// itself (it is not stopped).
CommandEnd finishPrinterCommand(RunLoop& loop, pid_t child);

}  // namespace zolf::host
