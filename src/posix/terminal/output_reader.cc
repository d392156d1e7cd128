// Standard output's reader (output_reader.h).
#include "posix/terminal/output_reader.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "ports/run_loop.h"

namespace zolf::host {
namespace {

// A pipe's reads and closes wake the wait, through the file the pipe stands
// for; it also looks again by itself now and then, for a reader whose reads
// the kernel does not report and for a socket, which has no such file.
constexpr uint32_t kReaderEvents = IN_ACCESS | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE;
constexpr std::chrono::milliseconds kLookAgain{20};

// The bytes written to fd that its reader has not taken: in a pipe or FIFO,
// what it holds; for a socket, what its sending side still holds.
int unread(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return 0;
  int count = 0;
  const unsigned long request = S_ISSOCK(st.st_mode) ? TIOCOUTQ : FIONREAD;
  return ::ioctl(fd, request, &count) == 0 && count > 0 ? count : 0;
}

bool readerGone(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP));
}

void dropEvents(int watch) {
  char events[4096];
  while (::read(watch, events, sizeof events) > 0) {
  }
}

}  // namespace

bool hasReader(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool awaitReaderTook(RunLoop& loop, int fd, Deadline deadline) {
  if (unread(fd) == 0 || readerGone(fd)) return true;
  // Watched before the next look, so that a read after it is not missed.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const bool watched = watch >= 0 && ::inotify_add_watch(watch, self.c_str(), kReaderEvents) >= 0;
  bool took = false;
  const auto tookAll = [&] {
    if (watched) dropEvents(watch);
    took = unread(fd) == 0 || readerGone(fd);
    return took;
  };
  Watch events{watched ? watch : -1, Watch::kReadable};
  // A break or a termination request ends the wait as it ends a read.
  while (!deadline.passed()) {
    const Woken woken = loop.waitFor(events, Deadline::after(kLookAgain).earlier(deadline), Ends::kBreakOrKeys, tookAll);
    if (woken == Woken::kDone || byAttention(woken)) break;
  }
  if (watch >= 0) ::close(watch);
  return took;
}

}  // namespace zolf::host
