#include "posix/device_restores.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "testing/posix/pseudo_terminal.h"
#include "testing/test_run_loop.h"

namespace zolf::host {
namespace {

// A pseudo-terminal whose slave stands for a serial line or for the
// terminal; the test changes its settings as the run would.
class RestoredPseudoTerminal : public PseudoTerminalTest {
 protected:
  void SetUp() override {
    PseudoTerminalTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
    raw_ = before_;
    ::cfmakeraw(&raw_);
  }
  void TearDown() override {
    keepTerminalForRestore(nullptr, {}, false);
    restoreDevicesNow();  // nothing kept for the next test
    PseudoTerminalTest::TearDown();
  }
  bool echoes() const {
    termios now{};
    return ::tcgetattr(slave_, &now) == 0 && (now.c_lflag & ECHO);
  }
  void makeRaw() { ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &raw_), 0); }
  std::string sent() {
    std::string bytes;
    char buffer[256];
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
  }
  termios before_{};
  termios raw_{};
};

TEST_F(RestoredPseudoTerminal, ALineKeptIsPutBackOnceAndAClosedOneNot) {
  makeRaw();
  keepLineForRestore(slave_, before_);
  restoreDevicesNow();
  EXPECT_TRUE(echoes());
  makeRaw();
  restoreDevicesNow();  // put back already: it is no longer kept
  EXPECT_FALSE(echoes());
  keepLineForRestore(slave_, before_);
  forgetLineForRestore(slave_);  // its close put it back
  restoreDevicesNow();
  EXPECT_FALSE(echoes());
}

TEST_F(RestoredPseudoTerminal, TheTerminalIsPutBackWithItsSequencesOnlyWhileRawModeIsInForce) {
  TestRunLoop loop;
  TerminalDevice device(loop, slave_, slave_);
  keepTerminalForRestore(&device, before_, true);
  makeRaw();
  restoreDevicesNow();  // raw mode not in force yet: nothing
  EXPECT_FALSE(echoes());
  noteRawModeInForce();
  noteScrollRegion(true);
  noteCursorStyleChanged();
  restoreDevicesNow();
  EXPECT_TRUE(echoes());
  EXPECT_EQ(sent(), "\0337\033[r\0338\033[0m\033[0 q\033[?25h");
  makeRaw();
  restoreDevicesNow();  // once only
  EXPECT_FALSE(echoes());
  EXPECT_EQ(sent(), "");
  keepTerminalForRestore(nullptr, {}, false);  // let go before the device ends
}

}  // namespace
}  // namespace zolf::host
