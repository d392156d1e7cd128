#pragma once
/// What a pipe or FIFO behind a handle still holds: whether bytes sent into
/// it wait unread, and the wait at its close until its reader has taken
/// them.

#include "ports/run_loop.h"

namespace zolf::host {

/// Whether bytes wait in the pipe or FIFO of fd.
bool pipeBytesWaiting(int fd);

/// How the bytes sent through the writing end of a pipe or FIFO ended.
enum class PipeDelivery {
  kTaken,  ///< the reader took them all, whatever others have added since (or fd is no pipe's writing end)
  kLost,   ///< every reader has gone and left bytes unread
  kCut,    ///< a break or a termination ended the wait (or kept it from starting), bytes still unread
};

/// Waits until the reader of the pipe or FIFO written through fd has taken
/// every byte that stood in it when the wait began (the program's last write
/// had ended, so its bytes are the last of them), or has gone. Bytes that
/// another writer adds meanwhile come behind the program's and neither hold
/// the wait nor change its verdict. Where the program could not see the
/// reader take them all (a read and another's write between two looks), a
/// reader that goes is taken to have left them unread. The wait sleeps in the
/// kernel, woken by each read, write and close of the pipe, and ends on a
/// break or a termination request; once the run is ending it does not
/// wait. A descriptor that is no pipe's writing end is taken at once.
PipeDelivery awaitPipeTaken(RunLoop& loop, int fd);

/// A new reading end of the pipe written through fd, or -1: it lets the
/// bytes left in the pipe be counted once the writer has closed it.
int openReadingEnd(int fd);

}  // namespace zolf::host
