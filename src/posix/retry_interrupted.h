#pragma once
/// The one loop for a call of the host that does not wait (the waits are the
/// run loop's) but that a signal may still interrupt before it has done
/// anything (a termination signal, a stop and continue): it is made again,
/// unless a break or a termination is wanted, which cuts it short on
/// purpose.

#include <cerrno>

#include "posix/signal_waits.h"

namespace zolf::host {

/// Whether a call that failed with EINTR is to be made again: not when a
/// wait of policy `ends` in `loop` would end now. Ends::kBreak reads no keys
/// (a disk file's read never runs the key decoder).
inline bool retryAfterInterrupt(RunLoop& loop, Ends ends = Ends::kBreakOrKeys) {
  const int err = errno;
  const bool again = err == EINTR && !loop.endsNow(ends);
  errno = err;
  return again;
}

/// Makes call (a system call giving -1 on failure) until it does not fail
/// with EINTR, or until a break or a termination is wanted; gives its result
/// with errno as the last call left it.
template <typename Call>
auto retryInterrupted(RunLoop& loop, Call call, Ends ends = Ends::kBreakOrKeys) {
  for (;;) {
    const auto result = call();
    if (result != -1 || !retryAfterInterrupt(loop, ends)) return result;
  }
}

}  // namespace zolf::host
