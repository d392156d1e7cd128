// The write loop on descriptors that block: a terminal that the program
// shares with others, full or with some room, written through writeAll()
// (the restores' write) in a child of its own, so that a write that blocks
// in the kernel fails the test instead of hanging it.
#include "posix/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "ports/attention.h"
#include "posix/signal_handlers.h"
#include "testing/fresh_attention.h"
#include "testing/scratch_dir.h"

namespace zolf::host {
namespace {

using namespace std::chrono_literals;

// How long the test waits for the child to reach its wait, and to end.
constexpr auto kBound = 20s;
// How long a full terminal is watched for room that its kernel still makes
// after the last write was refused (it moves the bytes on asynchronously).
constexpr int kSettleMs = 50;
// More than any terminal's room: the write cannot be done at once.
constexpr size_t kLots = 1 << 20;
// The child's exit codes.
constexpr int kReturnedShort = 0;
constexpr int kReturnedAll = 1;

bool showsRoom(int fd, int waitMs) {
  pollfd room{fd, POLLOUT, 0};
  return ::poll(&room, 1, waitMs) > 0 && (room.revents & POLLOUT);
}

// Whether fd shows room within the bound. The kernel makes the room of a
// pseudo-terminal after its master's read by itself, soon after, and does
// not always wake a poll that waits for it: the looks are short ones.
bool roomComes(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!showsRoom(fd, kSettleMs))
    if (std::chrono::steady_clock::now() >= deadline) return false;
  return true;
}

// A pseudo-terminal whose slave is opened blocking, as a shared terminal
// is, and filled through a new non-blocking open file description of it, until
// it shows no room.
class FullTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string path = ::ptsname(master);
    slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios modes;
    ASSERT_EQ(::tcgetattr(slave, &modes), 0);
    ::cfmakeraw(&modes);  // the bytes as they are: no line end takes two
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &modes), 0);
    filler = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    const std::string chunk(PIPE_BUF, 'f');
    do {
      while (::write(filler, chunk.data(), chunk.size()) > 0) {
      }
      ASSERT_EQ(errno, EAGAIN);
    } while (showsRoom(slave, kSettleMs));
  }
  void TearDown() override {
    for (int fd : {filler, slave, master})
      if (fd >= 0) ::close(fd);
  }

  // Runs body in a child; gives its exit code, or -1 when it did not end
  // within the bound (it is killed). ready() (given the child) is asked
  // until it holds, within the bound, before poke() is done to it.
  template <typename Body>
  int inChild(Body body, bool (*ready)(pid_t) = nullptr, int poke = 0, bool* wasReady = nullptr) {
    const pid_t child = ::fork();
    if (child == 0) {
      installRunSignals();
      const FreshAttention fresh;  // the child's own run, which has seen nothing
      ::_exit(body());
    }
    EXPECT_GT(child, 0);
    if (child <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    if (ready) {
      bool seen = false;
      while (!(seen = ready(child)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);  // between looks at the child
      }
      if (wasReady) *wasReady = seen;
    }
    if (poke) ::kill(child, poke);
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    pollfd end{pidFd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const bool ended = pidFd >= 0 && ::poll(&end, 1, static_cast<int>(left.count() > 0 ? left.count() : 0)) > 0;
    if (pidFd >= 0) ::close(pidFd);
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int master = -1;
  int slave = -1;
  int filler = -1;
};

// The system call the process waits in, from /proc; -1 when not known.
long waitingIn(pid_t pid) {
  std::ifstream calls("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return calls >> number ? number : -1;
}

bool waitsInPoll(pid_t pid) {
  const long call = waitingIn(pid);
#ifdef SYS_poll
  if (call == SYS_poll) return true;
#endif
  return call == SYS_ppoll;
}

int writeLots(int fd) {
  const std::string lots(kLots, 'w');
  return writeAll(fd, lots.data(), lots.size()) ? kReturnedAll : kReturnedShort;
}

TEST_F(FullTerminal, WriteAllWaitsForRoomInTheRunLoopAndTheTerminationSignalEndsIt) {
  if (waitingIn(::getpid()) < 0) GTEST_SKIP() << "/proc/<pid>/syscall cannot be read here";
  const int fd = slave;
  bool polled = false;
  const int code = inChild([fd] { return writeLots(fd); }, waitsInPoll, SIGTERM, &polled);
  EXPECT_TRUE(polled) << "the write waited elsewhere than in the run loop: in the kernel's write";
  EXPECT_EQ(code, kReturnedShort) << "-1: it did not end within the bound";
}

TEST_F(FullTerminal, WriteAllOnceTerminationIsAskedWritesWhatTheTerminalShowsRoomFor) {
  // The master reads a byte: the terminal moves what it holds on and shows
  // room. That room comes in the pieces its kernel keeps the bytes in (some
  // KB on Linux, never a few bytes), so a room smaller than a write of
  // several bytes cannot be made here; what is checked is that the write
  // takes the room shown and returns instead of waiting for more.
  char byte;
  ASSERT_EQ(::read(master, &byte, 1), 1);
  ASSERT_TRUE(roomComes(slave));
  const int fd = slave;
  const int code = inChild([fd] {
    (void)noteTermination(SIGTERM);
    return writeLots(fd);
  });
  EXPECT_EQ(code, kReturnedShort) << "-1: it did not end within the bound";
  EXPECT_FALSE(showsRoom(slave, 0)) << "the room the terminal showed was left unused";
}

// The piece that each kind of descriptor takes once it shows room, and the
// way it is written when it blocks.
TEST(WriteWithoutBlocking, EachDescriptorIsWrittenAsItPromises) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int zero = ::open("/dev/zero", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  ScratchDir scratch("write-all");
  const int file = ::open((scratch.path() / "file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  const int quiet = ::open("/dev/null", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(quiet, 0);
  using Way = WriteTarget::Way;
  struct Case {
    const char* what;
    int fd;
    size_t piece;  ///< written a piece at a time: of this size
    Way way;
  };
  const Case cases[] = {
      {"a terminal", master, 1, Way::kPieces},
      {"a pipe", ends[1], PIPE_BUF, Way::kPieces},
      {"another character device", zero, 64, Way::kPieces},
      {"the null device, which takes every write at once", null, 0, Way::kWrite},
      {"a socket", pair[0], 0, Way::kSend},
      {"a file on disk", file, 0, Way::kWrite},
      {"a non-blocking descriptor", quiet, 0, Way::kWrite},
      {"a pipe's read end, which refuses the write at once", ends[0], 0, Way::kWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.way == Way::kPieces) {
      EXPECT_EQ(pieceWithoutWaiting(c.fd), c.piece);
    }
    EXPECT_EQ(targetWithoutBlocking(c.fd).way, c.way);
    ::close(c.fd);
  }
  ::close(pair[1]);
}

}  // namespace
}  // namespace zolf::host
