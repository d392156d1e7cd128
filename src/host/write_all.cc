#include "host/write_all.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "host/run_signals.h"

namespace zolf::host {

namespace detail {

namespace {

// Waits in the run loop for fd to show room: kReady, or how the wait ended
// with errno set as writeLoop() gives it.
Woken waitForRoom(int fd, Deadline deadline, StopTest stop, void* context, Wakes wakes) {
  Watch room{fd, Watch::kWritable};
  const Woken woken = waitFor(std::span<Watch>(&room, 1), deadline, stop, context, wakes);
  if (woken == Woken::kStopped) errno = EINTR;
  if (woken == Woken::kDeadline) errno = EAGAIN;
  return woken;
}

}  // namespace

size_t writeLoop(WriteTarget to, const char* bytes, size_t size, WriteReach reach, Deadline deadline,
                 StopTest stop, void* context, Wakes wakes) {
  const int fd = to.fd;
  size_t written = 0;
  while (written < size) {
    const size_t left = size - written;
    ssize_t n;
    if (to.way == WriteTarget::Way::kPieces) {
      // Only once it shows room, and no more than it then takes at once.
      const Deadline until = reach == WriteReach::kTakenNow ? Deadline::now() : deadline;
      if (waitForRoom(to.watched, until, stop, context, wakes) != Woken::kReady) break;
      n = ::write(fd, bytes + written, left < kPieceWithoutWaiting ? left : kPieceWithoutWaiting);
    } else if (to.way == WriteTarget::Way::kSend) {
      n = ::send(fd, bytes + written, left, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      n = ::write(fd, bytes + written, left);
    }
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      errno = EIO;  // a write of nothing: the descriptor takes no more
      break;
    }
    if (errno == EINTR) {
      if (stop(context)) break;
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    if (reach == WriteReach::kTakenNow) break;
    if (to.way != WriteTarget::Way::kPieces && waitForRoom(to.watched, deadline, stop, context, wakes) != Woken::kReady) break;
  }
  return written;
}

}  // namespace detail

bool writeAll(int fd, const void* bytes, size_t size) {
  // Called where nothing can unwind, a handler among them: the wait leaves
  // the wake pipe to the main flow's waits, and a termination request (whose
  // signal ends the wait) makes it write only what fd shows room for now, a
  // piece at a time.
  const char* next = static_cast<const char*>(bytes);
  const detail::StopTest terminationAsked = [](void*) { return terminationSignal() != 0; };
  while (size > 0) {
    const bool ending = terminationSignal() != 0;
    const WriteTarget to(fd, ending ? WriteTarget::Way::kPieces : WriteTarget::Way::kWrite);
    const size_t n = detail::writeLoop(to, next, size, ending ? WriteReach::kTakenNow : WriteReach::kAllOfIt,
                                       Deadline::never(), terminationAsked, nullptr, Wakes::kLeftAlone);
    next += n;
    size -= n;
    // Cut short by a termination request: what is left goes only as far as
    // fd takes it now.
    if (size > 0 && (ending || errno != EINTR)) return false;
  }
  return true;
}

}  // namespace zolf::host
