#include "posix/terminal/output_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "ports/attention.h"
#include "posix/signal_handlers.h"
#include "testing/fresh_attention.h"
#include "testing/posix/pseudo_terminal.h"
#include "testing/test_run_loop.h"

namespace zolf::host {
namespace {

// A pseudo-terminal: the sink writes to its slave, the test reads (or does
// not read) its master.
using PseudoTerminal = PseudoTerminalTest;

// How many slow reads a reader makes at most.
constexpr int kSlowReads = 5000;

// A terminal is full when it took nothing at a few looks in a row.
constexpr int kFullLooks = 3;
constexpr int kMostFillTries = 100;
constexpr int kFillPauseUs = 10'000;

// More than a pseudo-terminal holds while nobody reads it.
const std::string kMoreThanItHolds(256 * 1024, 'x');

// Fills the terminal through the test's own descriptor until it takes
// nothing more (the kernel moves what it holds along for a moment after a
// write).
void fill(int slave) {
  ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
  for (int nothing = 0, tries = 0; nothing < kFullLooks && tries < kMostFillTries; ++tries) {
    nothing = ::write(slave, kMoreThanItHolds.data(), kMoreThanItHolds.size()) <= 0 ? nothing + 1 : 0;
    ::usleep(kFillPauseUs);
  }
}

TEST_F(PseudoTerminal, EverythingReachesATerminalThatReads) {
  TestRunLoop loop;
  TerminalDevice device(loop, -1, slave_);
  FdSink sink(device);
  size_t read = 0;
  std::thread reader([&] {
    char buffer[4096];
    while (read < kMoreThanItHolds.size()) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      read += static_cast<size_t>(n);
    }
  });
  EXPECT_EQ(sink.writeSome(kMoreThanItHolds), kMoreThanItHolds.size());
  reader.join();
  EXPECT_EQ(read, kMoreThanItHolds.size());
  EXPECT_TRUE(sink.takesOutput());
}

TEST_F(PseudoTerminal, ABreakEndsTheWaitForATerminalThatTakesNothing) {
  TestRunLoop loop;
  // What it took is told; the rest may be sent again later.
  TerminalDevice device(loop, -1, slave_);
  FdSink sink(device);
  noteBreak();
  const size_t taken = sink.writeSome(kMoreThanItHolds);
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, kMoreThanItHolds.size());
  EXPECT_TRUE(sink.takesOutput());
}

TEST_F(PseudoTerminal, OnceAWaitWasCutShortTheLastWordsWaitOnlyAShortWhile) {
  TestRunLoop loop;
  // The break that cut the wait was then taken on another exit path (the
  // closing prompt of an error report): the run is ending all the same,
  // and a terminal that takes nothing is given up.
  TerminalDevice device(loop, -1, slave_);
  FdSink sink(device);
  fill(slave_);
  noteBreak();
  EXPECT_EQ(sink.writeSome("report"), 0u);
  EXPECT_TRUE(sink.takesOutput());
  (void)takeNotedBreak();
  EXPECT_EQ(sink.writeSome("Hit any key"), 0u) << "waited a short while, then gave up";
  EXPECT_FALSE(sink.takesOutput());
}

TEST_F(PseudoTerminal, AfterTheBreakATerminalThatTakesNothingIsGivenUp) {
  TestRunLoop loop;
  TerminalDevice device(loop, -1, slave_);
  FdSink sink(device);
  fill(slave_);
  loop.takeBreak();
  EXPECT_EQ(sink.writeSome("*Break*"), 0u) << "waited a short while, then gave up";
  EXPECT_FALSE(sink.takesOutput());
  EXPECT_EQ(sink.writeSome("Hit any key"), 0u);
}

TEST_F(PseudoTerminal, AfterTheBreakASlowTerminalStillGetsTheLastWords) {
  TestRunLoop loop;
  TerminalDevice device(loop, -1, slave_);
  FdSink sink(device);
  fill(slave_);
  loop.takeBreak();
  // A reader that takes 1 KB every millisecond until the final output came
  // (or, should it never come, for a few seconds).
  std::thread reader([&] {
    std::string got;
    char buffer[1024];
    for (int i = 0; i < kSlowReads && got.find("*Break*") == std::string::npos; ++i) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 1) > 0) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
      }
      ::usleep(1000);
    }
  });
  EXPECT_EQ(sink.writeSome("*Break*"), 7u);
  EXPECT_TRUE(sink.takesOutput());
  reader.join();
}

}  // namespace
}  // namespace zolf::host
