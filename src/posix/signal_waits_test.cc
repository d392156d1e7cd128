/*
 * Runs the waits against real kernel objects: FIFOs, pipes, a pseudo-terminal, a forked child and
 * a signal sent to the process itself. Typically one call waits in the run loop while a second
 * thread or a child supplies the event that ends it, and the result, errno and descriptor flags
 * tell how it ended. Breaks and termination requests are noted through free functions rather than
 * on the loop object, so a note made early in a test still counts for its later calls.
 */
#include "posix/signal_waits.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "posix/signal_handlers.h"
#include "testing/fresh_attention.h"
#include "testing/scratch_dir.h"
#include "testing/test_run_loop.h"

namespace zolf::host {
namespace {

// A failed fcntl gives -1, which has every bit set, so a bad descriptor counts as not blocking.
bool blocks(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0; }

class SignalWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    // One test sends SIGTERM to this very process; without a handler the default action would end
    // the test program.
    installRunSignals();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  }

  TestRunLoop loop;
  ScratchDir scratch{"signal-waits"};
  // Must stay declared after scratch, whose path it uses: members are initialised in the order of
  // declaration.
  std::string fifo = (scratch.path() / "line.fifo").string();
};

TEST_F(SignalWaits, AFifoToWriteIsOpenedOnceItsReaderComesAndStillBlocks) {
  int reader = -1;
  // This plain open waits in the kernel for a writer. Until it begins, openFifo's non-blocking
  // attempts fail with ENXIO and the wait goes on.
  std::thread other([&] { reader = ::open(fifo.c_str(), O_RDONLY); });
  const int fd = openInterruptible(loop, fifo.c_str(), O_WRONLY | O_CLOEXEC, 0);
  other.join();
  ASSERT_GE(fd, 0);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(blocks(fd)) << "opened as open(2) would open it";
  ::close(fd);
  ::close(reader);
}

TEST_F(SignalWaits, AFifoToReadIsOpenedOnceAWriterComesEvenWithoutBytes) {
  int writer = -1;
  // The writer sends no bytes, so poll alone would not show it; writerCame learns of it from the
  // tee that fails with EAGAIN.
  std::thread other([&] { writer = ::open(fifo.c_str(), O_WRONLY); });
  const int fd = openInterruptible(loop, fifo.c_str(), O_RDONLY | O_CLOEXEC, 0);
  other.join();
  ASSERT_GE(fd, 0);
  ASSERT_GE(writer, 0);
  EXPECT_TRUE(blocks(fd));
  ::close(writer);
  char byte;
  EXPECT_EQ(::read(fd, &byte, 1), 0) << "the writer came and went: the end of its bytes";
  ::close(fd);
}

TEST_F(SignalWaits, ABreakEndsTheWaitForAFifosOtherSide) {
  for (int access : {O_RDONLY, O_WRONLY}) {
    const FreshAttention fresh;  // each open from a run that has seen nothing
    // Noted before the open or while it waits: either way it ends.
    std::thread noter([] { noteBreak(); });
    // A break noted first is caught by endsNow before any open; one noted later ends the wait in
    // openFifo, which closes what it opened.
    const int fd = openInterruptible(loop, fifo.c_str(), access | O_CLOEXEC, 0);
    noter.join();
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, EINTR);
  }
}

TEST_F(SignalWaits, AFullPipeSharedWithOthersEndsItsWriteOnABreakAndKeepsItsFlags) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  SharedOutput filler;
  // One MiB is more than a pipe holds by default, so the write stops with the pipe full.
  const std::string lots(1 << 20, 'x');
  (void)writeLoop(&loop, filler.to(ends[1]), lots, WriteReach::kTakenNow, Deadline::now(), Ends::kNothingElse);
  filler.release();
  ASSERT_TRUE(blocks(ends[1]));
  std::thread noter([] { noteBreak(); });
  // Without the keyboard this is a single writeShared under Ends::kBreak. No byte goes, and the
  // EAGAIN left by the full pipe is turned into EINTR.
  const long n = writeInterruptible(loop, ends[1], "more", 4, false);
  noter.join();
  EXPECT_EQ(n, -1);
  EXPECT_EQ(errno, EINTR);
  EXPECT_TRUE(blocks(ends[1])) << "the shared open file description is not the run's to change";
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST_F(SignalWaits, SharedOutputNeverReachesMoreThanTheDescriptorHandedOver) {
  // A read end is written as it is, and refuses; a pipe's write end gets a
  // new open file description of the same pipe; the master side of a
  // pseudo-terminal is written itself, a piece at a time.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  SharedOutput reading;
  const WriteTarget refused = reading.to(ends[0]);
  EXPECT_EQ(refused.fd, ends[0]);
  EXPECT_EQ(writeLoop(&loop, refused, "x", WriteReach::kAllOfIt, Deadline::never(), Ends::kNothingElse), 0u);
  EXPECT_EQ(errno, EBADF);
  reading.release();
  SharedOutput writing;
  const WriteTarget own = writing.to(ends[1]);
  EXPECT_NE(own.fd, ends[1]);
  EXPECT_EQ(own.watched, ends[1]);
  EXPECT_EQ(writeLoop(&loop, own, "x", WriteReach::kAllOfIt, Deadline::never(), Ends::kNothingElse), 1u);
  char byte = 0;
  EXPECT_EQ(::read(ends[0], &byte, 1), 1) << "the same pipe";
  writing.release();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  SharedOutput terminal;
  const WriteTarget itself = terminal.to(master);
  EXPECT_EQ(itself.fd, master);
  EXPECT_EQ(itself.way, WriteTarget::Way::kPieces);
  terminal.release();
  for (int fd : {master, ends[0], ends[1]}) ::close(fd);
}

TEST_F(SignalWaits, AChildThatEndsIsWaitedForWithItsStatus) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and stream buffers copied from the parent, which would otherwise
  // run or be flushed twice.
  if (child == 0) ::_exit(3);
  int status = 0;
  ASSERT_TRUE(waitChildInterruptible(loop, child, &status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST_F(SignalWaits, ATerminalNamedByItsPathIsOpenedWithoutBlockingAndAnotherDeviceAsAsked) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // Copied at once, as ptsname may return a static buffer.
  const std::string terminal = ::ptsname(master);
  const struct {
    const char* path;
    bool blocking;
  } cases[] = {{terminal.c_str(), false}, {"/dev/null", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const int fd = openInterruptible(loop, c.path, O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(blocks(fd), c.blocking);
    EXPECT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
  }
  char byte = 0;
  // Only the terminal's byte arrives here; the one written to /dev/null is discarded.
  EXPECT_EQ(::read(master, &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
  ::close(master);
}

TEST_F(SignalWaits, APauseEndsAtOnceOnATerminationRequestAndNotOnABreak) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  // A break does not end it: the pause is waited out.
  noteBreak();
  Clock::time_point start = Clock::now();
  pauseUnlessTerminated(loop, 50ms);
  EXPECT_GE(Clock::now() - start, 50ms);
  // The termination signal ends it once it comes, however long it is.
  std::thread signaller([] {
    std::this_thread::sleep_for(20ms);  // the stimulus, not a wait for an event
    ::kill(::getpid(), SIGTERM);
  });
  start = Clock::now();
  pauseUnlessTerminated(loop, 1h);
  signaller.join();
  // A wide margin for a slow machine, yet far below the hour asked for.
  EXPECT_LT(Clock::now() - start, 1min);
  EXPECT_EQ(terminationSignal(), SIGTERM);
  // Asked for before it began: no pause at all.
  start = Clock::now();
  pauseUnlessTerminated(loop, 1h);
  EXPECT_LT(Clock::now() - start, 1min);
}

}  // namespace
}  // namespace zolf::host
