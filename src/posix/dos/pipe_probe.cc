#include "posix/dos/pipe_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "ports/run_loop.h"
#include "posix/signal_waits.h"

namespace zolf::host {
namespace {

// A pipe's reads, writes and closes are watched through the file they stand
// for: each read by a reader, each write by another writer and each close
// wakes the wait, so that what was taken is told from what was added.
constexpr uint32_t kPipeEvents = IN_ACCESS | IN_MODIFY | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE;
// How often the wait looks again by itself: rarely while the reads are
// watched (a reader whose reads the kernel does not report is still seen),
// more often when no watch could be made.
constexpr std::chrono::milliseconds kLookAgainWatched{1000};
constexpr std::chrono::milliseconds kLookAgainUnwatched{100};

std::string selfPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool isWritingEndOfPipe(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  // A pipe opened for reading and writing is its own reader.
  return flags >= 0 && (flags & O_ACCMODE) == O_WRONLY;
}

bool readersGone(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLERR);
}

long bytesWaiting(int fd) {
  int waiting = 0;
  return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0 ? waiting : 0;
}

// What the reader has taken of the bytes that stood in the pipe at the first
// look. A pipe is first in, first out: the program's bytes are the last of
// those, and another writer's later bytes come behind them. Between two
// looks the pipe can only have lost bytes to the reader and gained them from
// others, so each fall of its count is taken for certain; where a read and
// another's write fall between the same two looks, only their difference is
// seen, and the count stays short of the truth (it never runs ahead of it).
class TakenCount {
 public:
  explicit TakenCount(long ahead) : ahead_(ahead), last_(ahead) {}
  void look(long waiting) {
    if (waiting < last_) taken_ += last_ - waiting;
    last_ = waiting;
  }
  /// The reader has taken every byte that stood ahead, the program's too.
  bool allTaken() const { return taken_ >= ahead_; }

 private:
  long ahead_;
  long last_;
  long taken_ = 0;
};

void dropEvents(int watch) {
  char events[4096];
  while (::read(watch, events, sizeof events) > 0) {
  }
}

}  // namespace

bool pipeBytesWaiting(int fd) { return bytesWaiting(fd) > 0; }

PipeDelivery awaitPipeTaken(RunLoop& loop, int fd) {
  if (!isWritingEndOfPipe(fd)) return PipeDelivery::kTaken;
  // Watched before the first look, so that a read after it is not missed.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const bool watched = watch >= 0 && ::inotify_add_watch(watch, selfPath(fd).c_str(), kPipeEvents) >= 0;
  // The program's last write has ended: its bytes are among those now in
  // the pipe.
  TakenCount count(bytesWaiting(fd));
  // Looked at before every wait and after each wake (a read, a write, a
  // close, a signal): the wait ends once the verdict is in. Once the run is ending
  // (the policy) what is left is dropped, whoever was to read it; readers
  // gone before they were seen to take it all have lost it.
  std::optional<PipeDelivery> delivery;
  const auto decided = [&] {
    if (watched) dropEvents(watch);
    count.look(bytesWaiting(fd));
    if (count.allTaken())
      delivery = PipeDelivery::kTaken;
    else if (loop.attentionEnds(Ends::kBreakOrKeys) == Woken::kReady && readersGone(fd))
      delivery = PipeDelivery::kLost;
    return delivery.has_value();
  };
  Watch pipeEvents{watched ? watch : -1, Watch::kReadable};
  const auto lookAgain = watched ? kLookAgainWatched : kLookAgainUnwatched;
  Woken woken;
  do {
    woken = loop.waitFor(pipeEvents, Deadline::after(lookAgain), Ends::kBreakOrKeys, decided);
  } while (woken == Woken::kReady || woken == Woken::kDeadline);
  if (watch >= 0) ::close(watch);
  return delivery.value_or(PipeDelivery::kCut);
}

int openReadingEnd(int fd) {
  const std::string self = selfPath(fd);
  return ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace zolf::host
