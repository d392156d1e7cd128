#pragma once
/// The one loop for a call of the host that does not wait (the waits are the
/// run loop's) but that a signal may still interrupt before it has done
/// anything (a termination signal, a stop and continue): it is made again,
/// unless a break or a termination is wanted, which cuts it short on
/// purpose.

#include <cerrno>

#include "posix/signal_waits.h"

namespace zolf::host {

/// Whether a call that failed with EINTR is to be made again.
inline bool retryAfterInterrupt() {
  const int err = errno;
  const bool again = err == EINTR && !attentionWanted();
  errno = err;
  return again;
}

/// Makes call (a system call giving -1 on failure) until it does not fail
/// with EINTR, or until a break or a termination is wanted; gives its result
/// with errno as the last call left it.
template <typename Call>
auto retryInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || !retryAfterInterrupt()) return result;
  }
}

}  // namespace zolf::host
