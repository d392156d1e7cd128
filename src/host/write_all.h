#pragma once
/// The write loop of the host: every writer's bytes go to their descriptor
/// through writeLoop(), which goes on after a short write and after a call
/// that a signal interrupted, and either writes all of it (waiting for room
/// in the run loop, run_loop.h, until its deadline or its stop test) or only
/// what the descriptor takes now. writeAll() is the form of it that the roads
/// out which cannot unwind (a signal handler, the restores) may call.

#include <cstddef>
#include <string_view>

#include "host/run_loop.h"

namespace zolf::host {

/// How far a write goes.
enum class WriteReach : unsigned char {
  kAllOfIt,   ///< every byte, waiting for room as long as the deadline and the stop test allow
  kTakenNow,  ///< what the descriptor takes without waiting
};

namespace detail {
size_t writeLoop(int fd, const char* bytes, size_t size, WriteReach reach, Deadline deadline, StopTest stop,
                 void* context);
}  // namespace detail

/// Writes `bytes` to fd and gives how many were written; when fewer than
/// all, errno tells why: EAGAIN when the descriptor took no more (now, or
/// by the deadline), EINTR when the stop test ended the wait, or the error
/// of the failed write. fd is a descriptor that does not block (O_NONBLOCK),
/// or one whose writes never wait (a file on disk): the waits are the run
/// loop's, never the kernel's.
template <typename Stop>
size_t writeLoop(int fd, std::string_view bytes, WriteReach reach, Deadline deadline, Stop&& stop) {
  std::decay_t<Stop> test = stop;
  return detail::writeLoop(
      fd, bytes.data(), bytes.size(), reach, deadline,
      [](void* context) { return static_cast<bool>((*static_cast<decltype(test)*>(context))()); }, &test);
}

/// Writes all `size` bytes to fd: goes on after a short write and after one
/// that a signal interrupted, and waits for room while a descriptor that does
/// not block is full. Stops at the first other failure (or a write of
/// nothing). Once termination is asked for it waits for nothing: what the
/// descriptor takes now goes, the rest is dropped. Async-signal-safe. Gives
/// whether every byte was written.
bool writeAll(int fd, const void* bytes, size_t size);

}  // namespace zolf::host
