#pragma once
/// The host's calls that may wait, made so that the run's signals end them:
/// a wait on a descriptor, an open of a FIFO, a write to a full pipe, a wait
/// for a child. Each waits in the run loop (run_loop.h) and writes through
/// the write loop (write_all.h); none blocks in the kernel. Each is handed
/// the run loop it waits in. RunLoop::endsNow() with the wait's policy is the cheap test that a read or a wait of
/// the file services makes before it goes on: a termination request, a
/// wanted break, or a break already taken.

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "ports/attention.h"
#include "ports/run_loop.h"
#include "posix/write_all.h"

namespace zolf::host {

/// Output to a descriptor that may be shared with others, written without
/// ever blocking in the kernel. Output that can seek (a file, a block
/// device) takes its bytes where the earlier ones ended and never waits: it
/// is written as it is (a new open file description would start at offset 0).
/// So is a descriptor that is non-blocking already, and one handed over for
/// reading only, which refuses the write at once. A pipe or terminal gets a new
/// non-blocking open file description of the same pipe or terminal
/// (own_description.h: never one with more access than fd, never another
/// object; the shared open file description's flags are not the run's to change); a
/// socket a send that does not wait; the rest (a pipe not to be opened
/// again, as one without a reader, the master side of a pseudo-terminal, a
/// device of another kind) is written through fd itself, a piece at a time,
/// each once it shows room and no larger than the descriptor then takes
/// (pieceWithoutWaiting). Plain data: the owner releases it.
struct SharedOutput {
  int own = -1;  ///< the new open file description, or -1
  WriteTarget target{-1};
  bool chosen = false;

  /// The way to write to fd, chosen at the first call.
  WriteTarget to(int fd);
  /// Closes the new open file description; the next to() chooses again.
  void release();
};

/// Waits in the run loop until fd is ready for events (Watch::kReadable or
/// kWritable; a hang-up or an error counts as ready, the call that follows
/// tells), or until its policy ends the wait (Ends::kBreakOrKeys, or kBreak
/// without lookAtKeyboard). True when fd is ready.
bool waitReady(RunLoop& loop, int fd, short events, bool lookAtKeyboard = true);

/// Opens path like open(2), but an open that waits (a FIFO without its other
/// side) waits in the run loop and ends on a break or a termination request:
/// -1 with errno EINTR. A terminal (a character device) is opened without
/// blocking (O_NONBLOCK on its new open file description), so that neither its
/// open nor its transfers wait in the kernel: the caller tells by the
/// descriptor's flags.
int openInterruptible(RunLoop& loop, const char* path, int flags, mode_t mode);

/// Writes all of it to fd (through SharedOutput), waiting for room in the
/// run loop until a break or a termination request: how many went, -1 with
/// errno EINTR when the wait ended before any did.
long writeInterruptible(RunLoop& loop, int fd, const void* bytes, size_t size, bool lookAtKeyboard = true);

/// Writes to fd the final output of a run that is ending: waits
/// at most waitMs in all for fd to take it, whatever the notes of the
/// signals say. -1 with errno EINTR when fd took nothing in that time.
long writeWithin(RunLoop& loop, int fd, const void* bytes, size_t size, int waitMs);

/// Writes every byte to fd (through SharedOutput), waiting for room in the
/// run loop; once termination is asked for, only what fd takes at once. It
/// allocates nothing: the report of a run out of memory goes through it.
/// True when every byte went.
bool writeWhole(RunLoop& loop, int fd, std::string_view bytes);

/// Waits for a child to end, or until Ends::kBreakOrKeys ends the wait. True with its
/// status when it ended; false (the child left running) otherwise. Once the
/// run has taken a break it does not wait at all: the break that ends the
/// run also ends every wait for a command at the closes.
bool waitChildInterruptible(RunLoop& loop, pid_t child, int* status);

}  // namespace zolf::host
