#pragma once
/// The write loop of the host: every writer's bytes go to their descriptor
/// through writeLoop(), which goes on after a short write and after a call
/// that a signal interrupted, and either writes all of it (waiting for room
/// in the run loop, run_loop.h, until its deadline or its policy ends the
/// wait) or only what the descriptor takes now. writeAll() is the form of it
/// that the exit paths which cannot unwind (a signal handler, the restores)
/// may call.

#include <cstddef>
#include <string_view>

#include "ports/run_loop.h"

namespace zolf::host {

/// How far a write goes.
enum class WriteReach : unsigned char {
  kAllOfIt,   ///< every byte, waiting for room as long as the deadline and the policy allow
  kTakenNow,  ///< what the descriptor takes without waiting
};

/// Where the write loop writes, and how. Most descriptors take write(2);
/// a socket shared with others takes a send that does not wait (the flags
/// of its open file description are not the run's to change); a descriptor that
/// cannot be written without blocking takes a small piece at a time, each
/// once it shows room, so that the piece never waits in the kernel. The
/// wait for room is on `watched`: the descriptor the bytes are for, which a
/// new open file description stands in for (the same pipe or device).
struct WriteTarget {
  enum class Way : unsigned char { kWrite, kSend, kPieces };
  WriteTarget(int fd, Way way = Way::kWrite) : fd(fd), watched(fd), way(way) {}  // NOLINT: a descriptor is a target
  WriteTarget(int fd, int watched) : fd(fd), watched(watched), way(Way::kWrite) {}
  int fd;
  int watched;
  Way way;
};

/// The piece of a target written a piece at a time: what fd promises to
/// take without waiting once it shows room. A terminal promises one byte
/// (its room is more than none); a pipe or FIFO with room has a free slot,
/// which takes a write of up to PIPE_BUF whole. Async-signal-safe.
size_t pieceWithoutWaiting(int fd);

/// The one rule for how fd is written without ever blocking in the kernel,
/// chosen by what fd is. As it is: a descriptor that is non-blocking already
/// (O_NONBLOCK), one whose writes never wait (a file on disk, a block
/// device: a new open file description would start at offset 0; the null
/// device),
/// one handed over for reading only (the write fails at once,
/// as it would have), and a bad one (the write tells). A socket takes a
/// send that does not wait (the flags of its open file description are not
/// the run's to change). A pipe or terminal, when `own` is given, gets a new
/// non-blocking open file description of the same pipe or terminal
/// (own_description.h), and *own holds it for the caller to close. The rest
/// (also a pipe or terminal without `own`, or where none can be opened) is
/// written through fd itself, a piece at a time (pieceWithoutWaiting).
/// Without `own` nothing is opened, and the call is async-signal-safe.
WriteTarget targetWithoutBlocking(int fd, int* own = nullptr);

/// Writes `bytes` to fd and gives how many were written; when fewer than
/// all, errno tells why: EAGAIN when the descriptor took no more (now, or
/// by the deadline), EINTR when the policy ended the wait, or the error of
/// the failed write. fd is a non-blocking descriptor (O_NONBLOCK),
/// or one whose writes never wait (a file on disk): the waits are the run
/// loop's, never the kernel's. `loop` is the run loop of the main flow, or
/// null for a write that leaves it alone (RunLoop::waitLeftAlone: a signal
/// handler's, an exit path's that cannot unwind).
size_t writeLoop(RunLoop* loop, WriteTarget to, std::string_view bytes, WriteReach reach, Deadline deadline,
                 Ends ends);

/// A write of the form of writeLoop to a target the caller holds.
using Writer = FunctionRef<size_t(std::string_view bytes, WriteReach reach, Deadline deadline, Ends ends)>;

/// All of it, then only what the target takes now once termination is
/// asked for: the write waits for room until a termination request, and
/// then what is left goes as far as it is taken at once. Gives how many
/// went. Allocates nothing.
size_t allThenWhatGoesNow(std::string_view bytes, Writer write);

/// Writes all `size` bytes to fd: goes on after a short write and after one
/// that a signal interrupted, and waits for room in the run loop, never in
/// the kernel: a descriptor that blocks is written a piece at a time
/// (targetWithoutBlocking). Stops at the first other failure (or a write of
/// nothing). Once termination is asked for it waits for nothing: what the
/// descriptor takes now goes, the rest is dropped (allThenWhatGoesNow).
/// Async-signal-safe. Gives whether every byte was written.
bool writeAll(int fd, const void* bytes, size_t size);

}  // namespace zolf::host
