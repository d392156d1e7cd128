#include "host/terminal/tty_mode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace zolf::host {
namespace {

// A pseudo-terminal: the child process runs on its slave side, the test
// looks at the slave's settings and reads what the child sent from the master.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int slave() const { return slave_; }
  int master() const { return master_; }
  termios settings() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }
  bool cooked() const {
    termios t = settings();
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_iflag & ICRNL);
  }
  bool raw() const {
    termios t = settings();
    return !(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(t.c_iflag & (IXON | ICRNL));
  }
  std::string readAvailable() {
    std::string got;
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) break;
      char buffer[256];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

/// How long a test waits at most for the child to get somewhere.
constexpr int kReadyBoundMs = 10000;

/// A pipe on which the child tells, with one byte, that its body has begun
/// (raw mode was entered before it).
class ReadyPipe {
 public:
  ReadyPipe() { ok_ = ::pipe(fds_) == 0; }
  ~ReadyPipe() {
    if (ok_) {
      ::close(fds_[0]);
      ::close(fds_[1]);
    }
  }
  bool ok() const { return ok_; }
  /// In the child.
  void tell() const {
    char c = 'r';
    (void)!::write(fds_[1], &c, 1);
  }
  /// In the test: whether the child told within the bound.
  bool waitTold() const {
    pollfd p{fds_[0], POLLIN, 0};
    if (::poll(&p, 1, kReadyBoundMs) != 1) return false;
    char c;
    return ::read(fds_[0], &c, 1) == 1;
  }

 private:
  int fds_[2] = {-1, -1};
  bool ok_ = false;
};

// Waits until the child has stopped, or gives up.
bool waitStopped(pid_t child) {
  // Up to ten seconds: a loaded machine may take its time to run the child's
  // stop handler.
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (::waitpid(child, &status, WUNTRACED | WNOHANG) == child && WIFSTOPPED(status)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

template <typename Body>
pid_t runChild(const PseudoTerminal& pty, Body body) {
  pid_t child = ::fork();
  if (child == 0) {
    if (!enterRawMode(pty.slave(), pty.slave())) ::_exit(3);
    body();
    ::_exit(0);
  }
  return child;
}

TEST(TtyMode, RawForTheRunAndRestoredByAFault) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(pty.cooked());
  ReadyPipe ready;
  ASSERT_TRUE(ready.ok());
  pid_t child = runChild(pty, [&] {
    ttyControl().noteScrollRegion(true);
    ttyControl().noteCursorStyleChanged();
    ready.tell();
    ::pause();  // until the test ends it
  });
  EXPECT_TRUE(ready.waitTold());
  EXPECT_TRUE(pty.raw());
  ::kill(child, SIGSEGV);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "re-raised with the default action";
  EXPECT_TRUE(pty.cooked());
  EXPECT_EQ(pty.readAvailable(), "\0337\033[r\0338\033[0m\033[0 q\033[?25h");
}

TEST(TtyMode, InputTranslationUndone) {
  const struct {
    tcflag_t iflag;
    std::string delivered;
    std::string typed;
  } cases[] = {
      {ICRNL, "in.txt\nout\n", "in.txt\rout\r"},  // the usual cooked terminal
      {ICRNL | INLCR, "a\nb\r", "a\rb\n"},         // CR and LF swapped
      {ICRNL | IGNCR, "a\nb", "a\nb"},               // CR dropped: LF is LF
      {INLCR, "a\rb", "a\rb"},                       // CR could be either
      {0, "a\nb\r", "a\nb\r"},
  };
  for (const auto& c : cases) {
    std::string bytes = c.delivered;
    undoInputTranslation(&bytes, c.iflag);
    EXPECT_EQ(bytes, c.typed) << c.iflag;
  }
}

TEST(TtyMode, KeysTypedBeforeRawModeAreTakenAsTyped) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(pty.cooked());
  // A line ended by Enter and the start of the next, typed while cooked.
  ASSERT_EQ(::write(pty.master(), "in.txt\rout", 10), 10);
  pollfd line{pty.slave(), POLLIN, 0};
  ASSERT_EQ(::poll(&line, 1, 10000), 1) << "the line discipline took the line";
  int taken[2];
  ASSERT_EQ(::pipe(taken), 0);
  pid_t child = runChild(pty, [&] {
    const std::string bytes = takeTypedBeforeRawMode();
    (void)!::write(taken[1], bytes.data(), bytes.size());
  });
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(taken[1]);
  char buffer[64];
  const ssize_t n = ::read(taken[0], buffer, sizeof buffer);
  ::close(taken[0]);
  ASSERT_GE(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "in.txt\rout");
}

TEST(TtyMode, RestoredByACrash) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  pid_t child = runChild(pty, [] { ::abort(); });
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  EXPECT_TRUE(pty.cooked());
  EXPECT_EQ(pty.readAvailable(), "\033[0m\033[?25h");
}

TEST(TtyMode, RestoredAtExitAndOnceOnly) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  pid_t child = runChild(pty, [] {
    restoreTerminalNow();
    restoreTerminalNow();
    ::exit(0);  // the exit hook finds nothing left to do
  });
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(pty.cooked());
  EXPECT_EQ(pty.readAvailable(), "\033[0m\033[?25h");
}

TEST(TtyMode, HandBackLeavesRawModeWithoutFurtherBytes) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  pid_t child = runChild(pty, [] {
    ttyControl().leaveRawMode();
    restoreTerminalNow();
    ::exit(0);
  });
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(pty.cooked());
  EXPECT_EQ(pty.readAvailable(), "");
}

TEST(TtyMode, StopRestoresAndContinueTakesRawModeAgain) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  ReadyPipe ready;
  ASSERT_TRUE(ready.ok());
  // The child in a process group of its own, whose parent (this test) is in
  // another group of the same session: that group is not orphaned, so a stop
  // signal stops it, wherever the test itself runs (a CI runner's group
  // usually is orphaned, and the kernel discards stop signals there).
  pid_t child = runChild(pty, [&] {
    ready.tell();
    for (;;) ::pause();
  });
  ::setpgid(child, child);
  EXPECT_TRUE(ready.waitTold());
  if (!pty.raw()) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    FAIL() << "the child did not enter raw mode";
  }
  ::kill(child, SIGTSTP);
  if (!waitStopped(child)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (const char* required = std::getenv("ZOLF_REQUIRE_TERMINAL_TESTS"); required && std::string(required) == "1") {
      FAIL() << "the stop signal did not stop the child";
    }
    GTEST_SKIP() << "stop signals are discarded in an orphaned process group";
  }
  EXPECT_TRUE(pty.cooked());
  EXPECT_EQ(pty.readAvailable(), "\033[0m\033[?25h");
  ::kill(child, SIGCONT);
  bool rawAgain = false;
  for (int i = 0; i < 200 && !rawAgain; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rawAgain = pty.raw();
  }
  EXPECT_TRUE(rawAgain);
  ::kill(child, SIGABRT);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(pty.cooked());
}

}  // namespace
}  // namespace zolf::host
