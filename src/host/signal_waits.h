#pragma once
/// The host's calls that may wait, made so that the run's signals end them:
/// a wait on a descriptor, an open of a FIFO, a write to a full pipe, a wait
/// for a child. attentionWanted() is the cheap test that a read or a wait of
/// the file services makes before it goes on: a termination request, a
/// wanted break, or a break already taken.

#include <sys/types.h>

#include <cstddef>

#include "host/run_signals.h"

namespace zolf::host {

/// A termination request, a wanted break, or a break already taken (the run
/// is on its way out): what ends a read or a wait, and what keeps any from
/// starting.
bool attentionWanted(bool lookAtKeyboard = true);

/// The run is on its way out by a termination request or a break it has
/// taken: nothing waits any more, and output goes only as far as it is taken
/// at once.
bool runEnding();

/// Waits in the kernel until fd is ready for events (POLLIN or POLLOUT; a
/// hang-up or an error counts as ready, the call that follows tells), or
/// until attentionWanted(). True when fd is ready.
bool waitReady(int fd, short events, bool lookAtKeyboard = true);

/// Opens path like open(2), but an open that waits (a FIFO without its other
/// side) ends on a break or a termination request: -1 with errno EINTR.
int openEndingOnBreak(const char* path, int flags, mode_t mode);

/// Writes like write(2), but a write that waits (a full pipe shared with
/// others) ends on a break or a termination request: -1 with errno EINTR
/// when nothing was written.
long writeEndingOnBreak(int fd, const void* bytes, size_t size, bool lookAtKeyboard = true);

/// Writes like write(2), for the last words of a run that is on its way
/// out: waits at most waitMs for fd to take anything, whatever the notes of
/// the signals say; a write that then blocks is ended by the timer of the
/// blocked calls. -1 with errno EINTR when fd took nothing in that time.
long writeWithin(int fd, const void* bytes, size_t size, int waitMs);

/// Writes what fd takes now, without waiting: a small piece when it shows
/// room (a blocked write is still ended by the signals), else -1 with errno
/// EINTR. For the end of the run, when nothing may wait.
long writeWithoutWaiting(int fd, const void* bytes, size_t size);

/// Waits for a child to end, or until attentionWanted(). True with its
/// status when it ended; false (the child left running) otherwise. Once the
/// run has taken a break it does not wait at all: the break that ends the
/// run also ends every wait for a command at the closes.
bool waitChildEndingOnBreak(pid_t child, int* status);

}  // namespace zolf::host
