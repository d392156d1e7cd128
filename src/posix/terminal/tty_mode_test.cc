#include "posix/terminal/tty_mode.h"
#include "testing/test_run_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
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
  /// In the child: waits to be told, however long (the child is ended from
  /// outside); the handlers of signals that come meanwhile do not end it.
  void await() const {
    char c;
    while (::read(fds_[0], &c, 1) < 0 && errno == EINTR) {
    }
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
    TestRunLoop loop;
    TerminalDevice device(loop, pty.slave(), pty.slave());
    if (!enterRawMode(device, true)) ::_exit(3);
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
    TtyModes().noteScrollRegion(true);
    TtyModes().noteCursorStyleChanged();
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

TEST(TtyMode, LettingGoPutsTheTerminalBackAndNoRestoreReachesItAfter) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(pty.cooked());
  ReadyPipe ready;
  ASSERT_TRUE(ready.ok());
  pid_t child = runChild(pty, [&] {
    letGoOfTerminal();
    restoreTerminalNow();  // nothing more: the device is let go
    ready.tell();
    ::pause();  // until the test ends it
  });
  EXPECT_TRUE(ready.waitTold());
  EXPECT_TRUE(pty.cooked());
  ::kill(child, SIGSEGV);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(pty.readAvailable(), "\033[0m\033[?25h") << "the restore sent once, at the letting go";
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
    TtyModes().leaveRawMode();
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

// A job-control shell in miniature, on the pseudo-terminal as its controlling
// terminal: a session of its own, which starts a job in a process group of
// its own, gives it the terminal, and hands the terminal around as a shell
// does (it ignores SIGTTOU for that; the job's processes take the default
// action back). The scenario runs in the shell's process and gives back ""
// or what went wrong, "skip: ..." when the system gives no such session.
class JobShell {
 public:
  explicit JobShell(const PseudoTerminal& pty) : pty_(pty) {}

  /// Runs scenario(shell) in a process of its own and gives its report.
  template <typename Scenario>
  std::string run(Scenario scenario) {
    int report[2];
    if (::pipe(report) != 0) return "no pipe";
    pid_t shell = ::fork();
    if (shell == 0) {
      ::close(report[0]);
      std::string said = becomeShell() ? scenario(*this) : "skip: the pseudo-terminal cannot be a session's terminal here";
      endJobs();
      (void)!::write(report[1], said.data(), said.size());
      ::_exit(0);
    }
    ::close(report[1]);
    std::string said;
    for (;;) {
      pollfd p{report[0], POLLIN, 0};
      if (::poll(&p, 1, 6 * kReadyBoundMs) != 1) {
        said += "(no word from the shell)";
        ::kill(shell, SIGKILL);
        break;
      }
      char buffer[256];
      ssize_t n = ::read(report[0], buffer, sizeof buffer);
      if (n <= 0) break;
      said.append(buffer, static_cast<size_t>(n));
    }
    ::close(report[0]);
    ::waitpid(shell, nullptr, 0);
    return said;
  }

  /// In the shell: starts body in the job's group (the first process makes
  /// it), in the foreground, with raw mode entered when raw is set; returns
  /// once the body has begun, or -1.
  template <typename Body>
  pid_t start(bool raw, Body body) {
    ReadyPipe go, begun;
    pid_t process = ::fork();
    if (process == 0) {
      ::signal(SIGTTOU, SIG_DFL);
      ::setpgid(0, job_ > 0 ? job_ : 0);
      if (!go.waitTold()) ::_exit(4);
      TestRunLoop loop;
      TerminalDevice device(loop, pty_.slave(), pty_.slave());
      if (raw && !enterRawMode(device, true)) ::_exit(3);
      begun.tell();
      body();
      ::_exit(0);
    }
    if (process < 0) return -1;
    if (job_ <= 0) job_ = process;
    ::setpgid(process, job_);
    processes_[count_++] = process;
    ::tcsetpgrp(pty_.slave(), job_);
    go.tell();
    return begun.waitTold() ? process : -1;
  }

  /// Takes the terminal, as when the shell's job has stopped.
  void takeTerminal() { ::tcsetpgrp(pty_.slave(), ::getpgrp()); }

  /// fg: the terminal to the job, then the continue.
  void foreground() {
    ::tcsetpgrp(pty_.slave(), job_);
    ::kill(-job_, SIGCONT);
  }

  /// How a process of the job stopped: its stop signal, 0 when it did not
  /// stop within the bound.
  static int stopSignal(pid_t process) {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (::waitpid(process, &status, WUNTRACED | WNOHANG) == process && WIFSTOPPED(status)) return WSTOPSIG(status);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

 private:
  bool becomeShell() {
    if (::setsid() < 0 || ::ioctl(pty_.slave(), TIOCSCTTY, 0) != 0) return false;
    ::signal(SIGTTOU, SIG_IGN);
    return true;
  }

  // Ends what is left of the job, the program by a fault, which puts the
  // terminal back, and waits for all of it.
  void endJobs() {
    if (job_ <= 0) return;
    ::tcsetpgrp(pty_.slave(), job_);
    ::kill(-job_, SIGCONT);
    for (int i = count_ - 1; i >= 0; --i) ::kill(processes_[i], i == 0 ? SIGABRT : SIGKILL);
    for (int i = 0; i < count_; ++i) ::waitpid(processes_[i], nullptr, 0);
    takeTerminal();
  }

  const PseudoTerminal& pty_;
  pid_t job_ = -1;
  pid_t processes_[4] = {};
  int count_ = 0;
};

void expectReport(const std::string& said) {
  if (said.rfind("skip: ", 0) == 0) {
    if (const char* required = std::getenv("ZOLF_REQUIRE_TERMINAL_TESTS"); required && std::string(required) == "1") {
      FAIL() << said;
    }
    GTEST_SKIP() << said.substr(6);
  }
  EXPECT_EQ(said, "");
}

// A job of two processes, the program and another: the other stops at once
// at a stop signal sent to the group, and the shell takes the terminal back
// while the program is still giving it back. The program, then in the
// background, is stopped there; after fg its settings go through, and that
// was its stop: it goes on in raw mode and is not stopped a second time.
TEST(TtyMode, AStopThatFindsTheTerminalTakenStopsOnce) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  JobShell shell(pty);
  expectReport(shell.run([&](JobShell& sh) -> std::string {
    ReadyPipe ask, answer;
    pid_t program = sh.start(true, [&] {
      for (;;) {
        ask.await();
        answer.tell();
      }
    });
    if (program < 0) return "the program did not start";
    if (!pty.raw()) return "the program did not enter raw mode";
    sh.takeTerminal();  // as soon as the job's other process is stopped
    ::kill(program, SIGTSTP);
    if (JobShell::stopSignal(program) == 0) return "the program did not stop";
    sh.foreground();
    ask.tell();
    if (!answer.waitTold()) return "the program stopped a second time after fg";
    if (!pty.raw()) return "not in raw mode again after fg";
    int status = 0;
    if (::waitpid(program, &status, WUNTRACED | WNOHANG) != 0) return "the program stopped again";
    return "";
  }));
  EXPECT_TRUE(pty.cooked());
}

// The suspend key: the terminal is given back before anything of the group
// stops, so that the shell, which takes the terminal back as soon as one
// process of the job has stopped, finds it as it was; the program stops by
// the stop signal itself, once; after fg it is in raw mode again.
TEST(TtyMode, TheSuspendKeyGivesTheTerminalBackBeforeTheGroupStops) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  JobShell shell(pty);
  expectReport(shell.run([&](JobShell& sh) -> std::string {
    ReadyPipe key, resumed;
    pid_t program = sh.start(true, [&] {
      if (!key.waitTold()) ::_exit(5);
      TtyModes().noteScrollRegion(true);
      stopProcessGroup();
      resumed.tell();
      for (;;) ::pause();
    });
    if (program < 0) return "the program did not start";
    pid_t other = sh.start(false, [] {
      for (;;) ::pause();
    });
    if (other < 0) return "the job's other process did not start";
    if (!pty.raw()) return "the program did not enter raw mode";
    key.tell();
    if (JobShell::stopSignal(other) != SIGTSTP) return "the job's other process did not stop";
    sh.takeTerminal();
    if (!pty.cooked()) return "the terminal was not given back when the job stopped";
    if (int by = JobShell::stopSignal(program); by != SIGTSTP)
      return "the program was not stopped by the stop signal, but by " + std::to_string(by);
    sh.foreground();
    if (!resumed.waitTold()) return "the program stopped a second time after fg";
    if (!pty.raw()) return "not in raw mode again after fg";
    return "";
  }));
  EXPECT_TRUE(pty.cooked());
  EXPECT_EQ(pty.readAvailable(), "\0337\033[r\0338\033[0m\033[?25h\033[0m\033[?25h");
}

}  // namespace
}  // namespace zolf::host
