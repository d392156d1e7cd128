/*
 * Readies the standard descriptors and signals of a process, and writes text to its standard
 * streams, through a TerminalDevice when the stream is a terminal.
 */
#include "ports/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "ports/attention.h"
#include "posix/signal_waits.h"
#include "posix/terminal_device.h"

namespace zolf::host {

// A descriptor left closed would go to the next open, and standard output could land in that file.
// With 0 and 2 closed, 0 becomes a reader and 2 a writer of /dev/null.
void openClosedStandardHandles() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd, as every lower one is open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

// With these signals ignored, a write fails with EPIPE or EFBIG instead of ending the process.
void prepareProcess() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : {SIGPIPE, SIGXFSZ}) ::sigaction(signal, &ignore, nullptr);
}

bool writeStandardStream(RunLoop& loop, int fd, std::string_view bytes) {
  if (!::isatty(fd)) return writeWhole(loop, fd, bytes);
  TerminalDevice terminal(loop, -1, fd);
  const auto write = [&terminal](std::string_view rest, WriteReach, Deadline deadline, Ends ends) {
    return terminal.write(rest, deadline, ends);
  };
  // A short count gives false; the two callers below drop the result.
  return allThenWhatGoesNow(bytes, write) == bytes.size();
}

void writeStandardOutput(RunLoop& loop, std::string_view bytes) { writeStandardStream(loop, STDOUT_FILENO, bytes); }

void writeStandardError(RunLoop& loop, std::string_view bytes) { writeStandardStream(loop, STDERR_FILENO, bytes); }

}  // namespace zolf::host
