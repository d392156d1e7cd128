// The waits that the run's signals end (signal_waits.h).
#include "posix/signal_waits.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "ports/attention.h"
#include "posix/own_description.h"
#include "posix/retry_interrupted.h"

namespace zolf::host {
namespace {

// How long the wait for a FIFO's other side sleeps before it looks again by
// itself, though nothing woke it. A writer's open is reported (the watch
// below), so a reader waits long between looks, only for an open the kernel
// did not report. A reader that opens the FIFO without waiting is reported
// too, but one that waits in its open for a writer is reported only once
// its open is done, which it waits for the writer's: so a writer looks
// again often. Without the watch, both do.
constexpr std::chrono::milliseconds kFifoLookAgainForWriter{1000};
constexpr std::chrono::milliseconds kFifoLookAgainForReader{50};
// What wakes that wait: each open of the FIFO, and each close of a writer.
constexpr uint32_t kFifoEvents = IN_OPEN | IN_CLOSE_WRITE;

void dropEvents(int watch) {
  char events[4096];
  while (::read(watch, events, sizeof events) > 0) {
  }
}

// Whether a writer has opened the FIFO read through fd (opened without
// blocking) since it was opened: bytes wait in it, or a writer came and
// went (a hang-up), or a writer holds it open. A tee that does not wait
// tells the last without taking a byte: it would wait while a writer is
// there (EAGAIN) and ends at once when none is.
bool writerCame(int fd, int scratch) {
  pollfd now{fd, POLLIN, 0};
  if (::poll(&now, 1, 0) > 0) return true;
  return scratch >= 0 && ::tee(fd, scratch, 1, SPLICE_F_NONBLOCK) < 0 && errno == EAGAIN;
}

void keepBlocking(int fd, int flags) {
  if (fd < 0 || (flags & O_NONBLOCK)) return;
  const int now = ::fcntl(fd, F_GETFL);
  if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
}

// Opens a FIFO that is read or written only, whose open would wait for the
// other side: the open is made without blocking and the wait is the run
// loop's. A FIFO opened for reading is there at once and waits for its
// first writer; one to be written cannot be opened (ENXIO) until a reader
// has it open. Each open of the FIFO wakes the wait (inotify).
int openFifo(RunLoop& loop, const char* path, int flags, mode_t mode) {
  const bool reading = (flags & O_ACCMODE) == O_RDONLY;
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const bool watched = watch >= 0 && ::inotify_add_watch(watch, path, kFifoEvents) >= 0;
  int fd = reading ? retryInterrupted(loop, [&] { return ::open(path, flags | O_NONBLOCK, mode); }) : -1;
  int err = fd < 0 && reading ? errno : 0;
  int scratch[2] = {-1, -1};
  if (reading && fd >= 0 && ::pipe2(scratch, O_NONBLOCK | O_CLOEXEC) != 0) scratch[0] = scratch[1] = -1;
  const auto opened = [&] {
    if (watched) dropEvents(watch);
    if (reading) {
      if (fd < 0 || writerCame(fd, scratch[1])) return true;
    } else {
      fd = retryInterrupted(loop, [&] { return ::open(path, flags | O_NONBLOCK, mode); });
      if (fd >= 0) return true;
      if (errno != ENXIO) {
        err = errno;
        return true;
      }
    }
    return false;
  };
  const auto lookAgain = watched && reading ? kFifoLookAgainForWriter : kFifoLookAgainForReader;
  Watch opens{watched ? watch : -1, Watch::kReadable};
  Woken woken;
  do {
    woken = loop.waitFor(opens, Deadline::after(lookAgain), Ends::kBreakOrKeys, opened);
  } while (woken == Woken::kReady || woken == Woken::kDeadline);
  const bool cut = byAttention(woken);
  for (int end : scratch)
    if (end >= 0) ::close(end);
  if (watch >= 0) ::close(watch);
  if (cut) {
    if (fd >= 0) ::close(fd);
    errno = EINTR;
    return -1;
  }
  if (fd < 0) {
    errno = err;
    return -1;
  }
  keepBlocking(fd, flags);
  return fd;
}

// Opens a character device, which may wait at its open: a serial terminal
// whose line has no carrier waits there for one. Opened without blocking it
// does not; a terminal is kept so, as its reads and writes then wait in the
// run loop. Another device is opened again as asked: some drivers check
// less at a non-blocking open (a parallel printer its paper).
int openDevice(RunLoop& loop, const char* path, int flags, mode_t mode) {
  const int fd = retryInterrupted(loop, [&] { return ::open(path, flags | O_NONBLOCK, mode); });
  if (fd < 0 || ::isatty(fd)) return fd;
  ::close(fd);
  return retryInterrupted(loop, [&] { return ::open(path, flags, mode); });
}

}  // namespace

WriteTarget SharedOutput::to(int fd) {
  if (chosen) return target;
  chosen = true;
  return target = targetWithoutBlocking(fd, &own);
}

void SharedOutput::release() {
  if (own >= 0) ::close(own);
  own = -1;
  chosen = false;
}

void pauseUnlessTerminated(RunLoop& loop, std::chrono::milliseconds pause) {
  (void)loop.waitUntil(Deadline::after(pause), Ends::kTermination);
}

bool waitReady(RunLoop& loop, int fd, short events, bool lookAtKeyboard) {
  // Keys on a keyboard whose keys raise no signal are watched here.
  const int keys = lookAtKeyboard ? loop.keyboardWithoutSignal() : -1;
  Watch watches[] = {{fd, events}, {keys == fd ? -1 : keys, Watch::kReadable}};
  for (;;) {
    if (loop.waitFor(watches, Deadline::never(), lookAtKeyboard ? Ends::kBreakOrKeys : Ends::kBreak) != Woken::kReady)
      return false;
    if (watches[0].ready()) return true;
    noteKeysArrived();  // read by the policy, which the next round looks at first
    // A terminal that hung up shows it for ever: no keys come any more.
    if (watches[1].shown & (Watch::kHungUp | Watch::kFailed)) watches[1].fd = -1;
  }
}

int openInterruptible(RunLoop& loop, const char* path, int flags, mode_t mode) {
  if (loop.endsNow(Ends::kBreakOrKeys)) {
    errno = EINTR;
    return -1;
  }
  // Only a FIFO read or written only waits at its open for its other side;
  // a FIFO opened for both is its own other side.
  struct stat st;
  const int access = flags & O_ACCMODE;
  const bool known = (flags & O_NONBLOCK) == 0 && retryInterrupted(loop, [&] { return ::stat(path, &st); }) == 0;
  if (known && access != O_RDWR && S_ISFIFO(st.st_mode)) return openFifo(loop, path, flags, mode);
  if (known && S_ISCHR(st.st_mode)) return openDevice(loop, path, flags, mode);
  return retryInterrupted(loop, [&] { return ::open(path, flags, mode); });
}

namespace {

// What a write through SharedOutput gives: how many went, or -1 with errno
// EINTR when none did because a wait ended (by its policy or its
// deadline), else the write's own errno.
long writeShared(RunLoop& loop, int fd, const void* bytes, size_t size, Deadline deadline, Ends ends) {
  SharedOutput output;
  const size_t n = writeLoop(&loop, output.to(fd), std::string_view(static_cast<const char*>(bytes), size),
                             WriteReach::kAllOfIt, deadline, ends);
  int err = errno;
  output.release();
  if (n > 0 || size == 0) return static_cast<long>(n);
  if (err == EAGAIN || err == EWOULDBLOCK) err = EINTR;
  errno = err;
  return -1;
}

}  // namespace

long writeInterruptible(RunLoop& loop, int fd, const void* bytes, size_t size, bool lookAtKeyboard) {
  if (loop.endsNow(lookAtKeyboard ? Ends::kBreakOrKeys : Ends::kBreak)) {
    errno = EINTR;
    return -1;
  }
  if (!lookAtKeyboard || loop.keyboardWithoutSignal() < 0)
    return writeShared(loop, fd, bytes, size, Deadline::never(), lookAtKeyboard ? Ends::kBreakOrKeys : Ends::kBreak);
  // Keys that raise no signal: what fd takes now, after each wait for room
  // that watches the keyboard too.
  for (;;) {
    const long n = writeShared(loop, fd, bytes, size, Deadline::now(), Ends::kNothingElse);
    if (n >= 0 || errno != EINTR) return n;
    if (!waitReady(loop, fd, Watch::kWritable, true)) {
      errno = EINTR;
      return -1;
    }
  }
}

long writeWithin(RunLoop& loop, int fd, const void* bytes, size_t size, int waitMs) {
  return writeShared(loop, fd, bytes, size, Deadline::after(std::chrono::milliseconds(waitMs)), Ends::kNothingElse);
}

bool writeWhole(RunLoop& loop, int fd, std::string_view bytes) {
  SharedOutput output;
  const WriteTarget to = output.to(fd);
  const auto write = [&loop, to](std::string_view rest, WriteReach reach, Deadline deadline, Ends ends) {
    return writeLoop(&loop, to, rest, reach, deadline, ends);
  };
  const size_t n = allThenWhatGoesNow(bytes, write);
  output.release();
  return n == bytes.size();
}

bool waitChildInterruptible(RunLoop& loop, pid_t child, int* status) {
  if (attention().breakTaken) return false;
  // The child's end wakes the loop through its process descriptor, or
  // without one through the child signal's handler; the wait's own
  // condition reaps it.
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  bool ended = false;
  bool lost = false;
  const auto reaped = [&] {
    const pid_t got = ::waitpid(child, status, WNOHANG);
    ended = got == child;
    lost = got < 0;
    return ended || lost;
  };
  Watch end{pidFd, Watch::kReadable};
  while (loop.waitFor(end, Deadline::never(), Ends::kBreakOrKeys, reaped) == Woken::kReady) {
  }
  if (pidFd >= 0) ::close(pidFd);
  return ended;
}

}  // namespace zolf::host
