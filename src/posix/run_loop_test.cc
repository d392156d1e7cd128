#include "ports/run_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include <fcntl.h>
#include <stdlib.h>

#include <csignal>
#include <string>

#include "ports/attention.h"
#include "posix/signal_handlers.h"
#include "posix/write_all.h"
#include "testing/test_run_loop.h"

namespace zolf::host {
namespace {

using namespace std::chrono_literals;

// Both ends of a pipe, closed at the end.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    for (int fd : ends)
      if (fd >= 0) ::close(fd);
  }
  int ends[2] = {-1, -1};
};

TEST(RunLoop, AReadyDescriptorEndsTheWaitAndShowsWhatItIs) {
  TestRunLoop loop;
  Pipe pipe;
  ASSERT_EQ(::write(pipe.ends[1], "x", 1), 1);
  Watch watches[] = {{pipe.ends[1], Watch::kReadable}, {-1, Watch::kReadable}, {pipe.ends[0], Watch::kReadable}};
  EXPECT_EQ(loop.waitFor(watches, Deadline::never(), Ends::kNothingElse), Woken::kReady);
  EXPECT_FALSE(watches[0].ready());
  EXPECT_FALSE(watches[1].ready());
  EXPECT_EQ(watches[2].shown, Watch::kReadable);
}

TEST(RunLoop, TheDeadlineEndsAWaitForNothing) {
  TestRunLoop loop;
  Pipe pipe;
  Watch watch{pipe.ends[0], Watch::kReadable};
  EXPECT_EQ(loop.waitFor(watch, Deadline::after(1ms), Ends::kNothingElse), Woken::kDeadline);
  EXPECT_EQ(loop.waitUntil(Deadline::now(), Ends::kNothingElse), Woken::kDeadline);
}

TEST(RunLoop, TheConditionAndThePolicyAreLookedAtFirst) {
  TestRunLoop loop;
  installRunSignals();
  EXPECT_EQ(loop.waitUntil(Deadline::never(), Ends::kNothingElse, [] { return true; }), Woken::kDone);
  // Noted before the wait: it does not start.
  noteBreak();
  EXPECT_EQ(loop.waitUntil(Deadline::never(), Ends::kBreak), Woken::kBreak);
  // A policy of a termination only waits on over a break.
  EXPECT_EQ(loop.waitUntil(Deadline::after(1ms), Ends::kTermination), Woken::kDeadline);
}

TEST(RunLoop, ThePolicyIsLookedAtAgainAfterEverySignal) {
  TestRunLoop loop;
  installRunSignals();
  // A signal noted from another thread while the loop blocks: the wake pipe
  // ends the poll, and the policy then sees the note.
  std::thread noter([] {
    std::this_thread::sleep_for(20ms);  // the stimulus, not a wait for an event
    noteBreak();
  });
  EXPECT_EQ(loop.waitUntil(Deadline::after(10s), Ends::kNotedBreak), Woken::kBreak);
  noter.join();
}

// A keyboard that never reads a key: the watch is there for its terminal.
class IdleKeyboard final : public KeyboardWatch {
 public:
  bool interruptKeyRead(bool) override { return false; }
  void dropOperatorKeys() override {}
};

TEST(RunLoop, TheKeyboardsTerminalHangingUpEndsEveryWaitByTheOrderlyRoad) {
  TestRunLoop loop;
  installRunSignals();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal here";
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  IdleKeyboard keyboard;
  loop.watchKeyboard(slave, &keyboard);
  Pipe pipe;
  Watch nothingComes{pipe.ends[0], Watch::kReadable};
  EXPECT_EQ(loop.waitFor(nothingComes, Deadline::after(1ms), Ends::kTermination), Woken::kDeadline);
  ::close(master);  // the hang-up
  EXPECT_EQ(loop.waitFor(nothingComes, Deadline::after(30s), Ends::kTermination), Woken::kTermination);
  EXPECT_EQ(terminationSignal(), SIGHUP);
  // Noted once: a wait that a termination does not end waits on, for its
  // own descriptors and deadline alone.
  EXPECT_EQ(loop.waitFor(nothingComes, Deadline::after(1ms), Ends::kNothingElse), Woken::kDeadline);
  loop.watchKeyboard(-1, nullptr);
  ::close(slave);
}

TEST(WriteLoop, TakenNowStopsAtAFullPipeAndAllOfItEndsAtTheDeadline) {
  TestRunLoop loop;
  Pipe pipe;
  ASSERT_EQ(::fcntl(pipe.ends[1], F_SETFL, O_NONBLOCK), 0);
  const int room = ::fcntl(pipe.ends[1], F_GETPIPE_SZ);
  ASSERT_GT(room, 0);
  const std::string bytes(static_cast<size_t>(room) + 100, 'x');
  EXPECT_EQ(writeLoop(&loop, pipe.ends[1], bytes, WriteReach::kTakenNow, Deadline::never(), Ends::kNothingElse),
            static_cast<size_t>(room));
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(writeLoop(&loop, pipe.ends[1], "more", WriteReach::kAllOfIt, Deadline::after(1ms), Ends::kNothingElse), 0u);
  EXPECT_EQ(errno, EAGAIN);
  (void)noteTermination(SIGTERM);
  EXPECT_EQ(writeLoop(&loop, pipe.ends[1], "more", WriteReach::kAllOfIt, Deadline::never(), Ends::kTermination), 0u);
  EXPECT_EQ(errno, EINTR);
  // A reader that takes everything: all of it goes.
  std::thread reader([&] {
    char buffer[4096];
    size_t got = 0;
    while (got < bytes.size() + 4) {
      const ssize_t n = ::read(pipe.ends[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  });
  EXPECT_EQ(
      writeLoop(&loop, pipe.ends[1], std::string_view("tail"), WriteReach::kAllOfIt, Deadline::never(), Ends::kNothingElse),
      4u);
  EXPECT_EQ(writeLoop(&loop, pipe.ends[1], std::string_view(bytes).substr(room), WriteReach::kAllOfIt, Deadline::never(),
                      Ends::kNothingElse),
            100u);
  reader.join();
}

}  // namespace
}  // namespace zolf::host
