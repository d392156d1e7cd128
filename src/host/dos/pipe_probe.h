#pragma once
/// What a pipe or FIFO behind a handle takes or still holds: whether it has
/// room now, whether bytes sent into it wait unread, and whether they are
/// lost to a reader that has gone.

namespace zolf::host {

/// Whether fd takes bytes now, without waiting.
bool writableNow(int fd);

/// Whether bytes wait in the pipe or FIFO of fd.
bool pipeBytesWaiting(int fd);

/// Whether the pipe or FIFO written through fd holds bytes that no reader
/// will take: its readers are all gone.
bool fifoBytesLost(int fd);

/// A new reading end of the pipe written through fd, or -1: it lets the
/// bytes left in the pipe be counted once the writer has closed it.
int openReadingEnd(int fd);

}  // namespace zolf::host
