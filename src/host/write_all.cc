#include "host/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/run_signals.h"

namespace zolf::host {

namespace {

// Once termination is asked for, nothing waits: a piece goes only where the
// descriptor shows room now, and a small one, so that the write does not
// block for the rest.
constexpr size_t kPieceWithoutWaiting = 64;

}  // namespace

namespace detail {

size_t writeLoop(int fd, const char* bytes, size_t size, WriteReach reach, Deadline deadline, StopTest stop,
                 void* context) {
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, bytes + written, size - written);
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
    Watch room{fd, Watch::kWritable};
    const Woken woken = detail::waitFor(std::span<Watch>(&room, 1), deadline, stop, context);
    if (woken == Woken::kStopped) {
      errno = EINTR;
      break;
    }
    if (woken == Woken::kDeadline) {
      errno = EAGAIN;
      break;
    }
  }
  return written;
}

}  // namespace detail

bool writeAll(int fd, const void* bytes, size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    size_t piece = size;
    if (terminationSignal() != 0) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT)) return false;
      piece = size < kPieceWithoutWaiting ? size : kPieceWithoutWaiting;
    }
    const ssize_t n = ::write(fd, next, piece);
    if (n > 0) {
      next += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;  // a termination request is seen at the top
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (terminationSignal() != 0) return false;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace zolf::host
