#include "posix/write_all.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "ports/attention.h"
#include "posix/own_description.h"

namespace zolf::host {

namespace {

// The null device (Linux's memory devices, the third of them) takes every
// write at once: it is written as a file is, not a piece at a time.
constexpr unsigned kMemoryDevices = 1;
constexpr unsigned kNullDevice = 3;
bool isNullDevice(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == kMemoryDevices && minor(st.st_rdev) == kNullDevice;
}

// What a descriptor that shows room takes at once (pieceWithoutWaiting).
constexpr size_t kTerminalPiece = 1;
constexpr size_t kPipePiece = PIPE_BUF;
// Another character device gives no promise that poll(2) can tell. Some
// drivers show room always and block in the write itself (a parallel
// printer waiting for paper); nothing but a thread of its own could keep
// such a write from blocking, so the piece stays a small one.
constexpr size_t kOtherDevicePiece = 64;

}  // namespace

size_t pieceWithoutWaiting(int fd) {
  // tcgetattr stands for isatty, which is not async-signal-safe. A terminal
  // that translates its output (a line end to CR LF, a tab to spaces) may
  // need more room for its one byte than it showed; its write then waits
  // for that room in the kernel, where the run's termination signal (which
  // restarts nothing) still ends it.
  termios modes;
  if (::tcgetattr(fd, &modes) == 0) return kTerminalPiece;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) return kPipePiece;
  return kOtherDevicePiece;
}

WriteTarget targetWithoutBlocking(int fd, int* own) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK)) return WriteTarget(fd);  // a bad fd: the write tells
  // Not open for writing: the write fails at once, as it would have.
  if ((flags & O_ACCMODE) == O_RDONLY) return WriteTarget(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) || isNullDevice(st))
    return WriteTarget(fd);
  if (S_ISSOCK(st.st_mode)) return WriteTarget(fd, WriteTarget::Way::kSend);
  // The same pipe or terminal (never a new one, as an open of a
  // pseudo-terminal's master side would make), or none. tcgetattr stands
  // for isatty.
  termios modes;
  if (own && (S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && ::tcgetattr(fd, &modes) == 0))) {
    *own = openOwnDescription(fd, O_WRONLY | O_NONBLOCK);
    if (*own >= 0) return WriteTarget(*own, fd);
  }
  return WriteTarget(fd, WriteTarget::Way::kPieces);
}

namespace {

// Waits in the run loop (none: left alone) for fd to show room: kReady, or
// how the wait ended with errno set as writeLoop() gives it.
Woken waitForRoom(RunLoop* loop, int fd, Deadline deadline, Ends ends) {
  Watch room{fd, Watch::kWritable};
  const std::span<Watch> watches(&room, 1);
  const Woken woken = loop ? loop->waitFor(watches, deadline, ends) : RunLoop::waitLeftAlone(watches, deadline, ends);
  if (byAttention(woken)) errno = EINTR;
  if (woken == Woken::kDeadline) errno = EAGAIN;
  return woken;
}

}  // namespace

size_t writeLoop(RunLoop* loop, WriteTarget to, std::string_view bytes, WriteReach reach, Deadline deadline,
                 Ends ends) {
  const int fd = to.fd;
  const size_t size = bytes.size();
  const size_t piece = to.way == WriteTarget::Way::kPieces ? pieceWithoutWaiting(fd) : 0;
  size_t written = 0;
  while (written < size) {
    const size_t left = size - written;
    ssize_t n;
    if (to.way == WriteTarget::Way::kPieces) {
      // Only once it shows room, and no more than it then takes at once.
      const Deadline until = reach == WriteReach::kTakenNow ? Deadline::now() : deadline;
      if (waitForRoom(loop, to.watched, until, ends) != Woken::kReady) break;
      n = ::write(fd, bytes.data() + written, left < piece ? left : piece);
    } else if (to.way == WriteTarget::Way::kSend) {
      n = ::send(fd, bytes.data() + written, left, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      n = ::write(fd, bytes.data() + written, left);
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
      if ((loop ? loop->attentionEnds(ends) : RunLoop::attentionLeftAlone(ends)) != Woken::kReady) break;
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    if (reach == WriteReach::kTakenNow) break;
    if (to.way != WriteTarget::Way::kPieces && waitForRoom(loop, to.watched, deadline, ends) != Woken::kReady)
      break;
  }
  return written;
}

size_t allThenWhatGoesNow(std::string_view bytes, Writer write) {
  size_t n = write(bytes, WriteReach::kAllOfIt, Deadline::never(), Ends::kTermination);
  // Termination is asked for: what is left goes only as far as it is taken
  // now, each piece once it shows room.
  if (n < bytes.size() && errno == EINTR)
    n += write(bytes.substr(n), WriteReach::kTakenNow, Deadline::now(), Ends::kNothingElse);
  return n;
}

bool writeAll(int fd, const void* bytes, size_t size) {
  // Called where nothing can unwind, a handler among them: the wait leaves
  // the wake pipe to the main flow's waits, and a termination request (whose
  // signal ends the wait) makes it write only what fd shows room for now.
  const WriteTarget to = targetWithoutBlocking(fd);
  const auto write = [to](std::string_view rest, WriteReach reach, Deadline deadline, Ends ends) {
    return writeLoop(nullptr, to, rest, reach, deadline, ends);
  };
  const std::string_view all(static_cast<const char*>(bytes), size);
  return allThenWhatGoesNow(all, write) == size;
}

}  // namespace zolf::host
