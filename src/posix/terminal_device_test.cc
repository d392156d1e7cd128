#include "posix/terminal_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "testing/fresh_attention.h"
#include "testing/posix/pseudo_terminal.h"
#include "testing/test_run_loop.h"

namespace zolf::host {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The keys' side over a pipe the test writes.
class DeviceOverAPipe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void hangUp() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(DeviceOverAPipe, TakesEveryByteThatIsThereWithoutWaiting) {
  TestRunLoop loop;
  TerminalDevice device(loop, fds_[0], -1);
  std::string bytes;
  EXPECT_TRUE(device.takeWaiting(&bytes));
  EXPECT_EQ(bytes, "");
  type(std::string(2000, 'k'));
  EXPECT_TRUE(device.takeWaiting(&bytes));
  EXPECT_EQ(bytes, std::string(2000, 'k'));
}

TEST_F(DeviceOverAPipe, SaysWhenTheTerminalHungUp) {
  TestRunLoop loop;
  TerminalDevice device(loop, fds_[0], -1);
  type("ab");
  hangUp();
  std::string bytes;
  EXPECT_FALSE(device.takeWaiting(&bytes));
  EXPECT_EQ(bytes, "ab");
}

TEST_F(DeviceOverAPipe, AwaitsKeysUntilTheDeadline) {
  TestRunLoop loop;
  TerminalDevice device(loop, fds_[0], -1);
  EXPECT_EQ(device.awaitKeys(false, Deadline::after(milliseconds(20)), Ends::kNothingElse), Woken::kDeadline);
  type("k");
  EXPECT_EQ(device.awaitKeys(false, Deadline::never(), Ends::kNothingElse), Woken::kReady);
  // Hung up: only the deadline, the condition and the policy end it.
  EXPECT_EQ(device.awaitKeys(true, Deadline::after(milliseconds(20)), Ends::kNothingElse), Woken::kDeadline);
  EXPECT_EQ(device.awaitKeys(true, Deadline::never(), Ends::kNothingElse, [] { return true; }), Woken::kDone);
  (void)noteTermination(SIGTERM);
  EXPECT_EQ(device.awaitKeys(true, Deadline::never(), Ends::kTermination), Woken::kTermination);
}

// The screen's side on a pseudo-terminal whose master nobody reads.
using DeviceOnAPseudoTerminal = PseudoTerminalTest;

// More than a pseudo-terminal holds while nobody reads it.
const std::string kMoreThanItHolds(256 * 1024, 'x');
constexpr milliseconds kShortWait{50};

TEST_F(DeviceOnAPseudoTerminal, AWriteThatFindsNoRoomEndsAtItsDeadline) {
  TestRunLoop loop;
  TerminalDevice device(loop, -1, slave_);
  const auto start = steady_clock::now();
  const size_t taken = device.write(kMoreThanItHolds, Deadline::after(kShortWait), Ends::kNothingElse);
  const int err = errno;
  EXPECT_LT(taken, kMoreThanItHolds.size());
  EXPECT_EQ(err, EAGAIN);
  EXPECT_GE(steady_clock::now() - start, kShortWait);
  // The shared open file description is left as it was: it still blocks.
  EXPECT_EQ(::fcntl(slave_, F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(DeviceOnAPseudoTerminal, ThePolicyEndsTheWaitForRoom) {
  TestRunLoop loop;
  TerminalDevice device(loop, -1, slave_);
  // Looked at only once the terminal takes no more: what it took goes first.
  (void)noteTermination(SIGTERM);
  const size_t taken = device.write(kMoreThanItHolds, Deadline::never(), Ends::kTermination);
  const int err = errno;
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, kMoreThanItHolds.size());
  EXPECT_EQ(err, EINTR);
}

TEST_F(DeviceOnAPseudoTerminal, TheWindowSizeIsAskedOfTheScreen) {
  TestRunLoop loop;
  winsize size{};
  size.ws_col = 91;
  size.ws_row = 33;
  ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
  TerminalDevice device(loop, -1, slave_);
  int columns = 0, rows = 0;
  ASSERT_TRUE(device.windowSize(&columns, &rows));
  EXPECT_EQ(columns, 91);
  EXPECT_EQ(rows, 33);
}

}  // namespace
}  // namespace zolf::host
