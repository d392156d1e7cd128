#pragma once
/// The reader of standard output where that is a pipe, a FIFO or a socket:
/// a process that may show on the terminal what it reads there (cat, tee).
/// Whether there is such a reader, and a wait, briefly and with a bound,
/// until it has taken every byte written so far, so that what it shows
/// comes before what the screen draws next.

#include "ports/run_loop.h"

namespace zolf::host {

/// Whether fd is a pipe, a FIFO or a socket, whose reader may show what it
/// reads on a terminal.
bool hasReader(int fd);

/// Waits until the reader of fd has taken every byte written to fd, or has
/// gone, at most until deadline; a break or a termination request ends the
/// wait at once. True when nothing written is left unread.
bool awaitReaderTook(RunLoop& loop, int fd, Deadline deadline);

}  // namespace zolf::host
