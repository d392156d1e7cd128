#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/signal_handlers.h"
#include "host/terminal/cursor_report.h"
#include "host/terminal/display_change.h"
#include "host/terminal/display_probe.h"
#include "host/terminal/operator_keys.h"
#include "host/terminal/output_sink.h"
#include "host/terminal/printing_screen.h"
#include "host/terminal/terminal_keyboard.h"
#include "host/terminal/terminal_screen.h"
#include "host/terminal/tty_mode.h"
#include "host/terminal_glyphs.h"

namespace zolf::host {
namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
constexpr int kCursorReportWaitMs = 200;
// Asked again after a change of the display, of a terminal that answered at
// start; the wait is longer, since a late answer costs a redraw in the wrong place.
constexpr int kLaterCursorReportWaitMs = 1500;
// How long the display must stay unchanged before a change is followed, and
// how long a burst of changes is waited out at most.
constexpr std::chrono::milliseconds kQuietAfterChange{150};
constexpr std::chrono::milliseconds kLongestBurst{1000};
constexpr char kDumbTerminal[] = "dumb";
// How far up the ancestors in the program's own process group are followed.
constexpr int kMostAncestors = 64;

void terminalSize(int fd, int* columns, int* rows) {
  winsize size{};
  *columns = kDefaultColumns;
  *rows = kDefaultRows;
  if (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &size) == 0) {
    if (size.ws_col > 0) *columns = size.ws_col;
    if (size.ws_row > 0) *rows = size.ws_row;
  }
}

// The terminal asked about itself: its size from the kernel, the cursor
// position by the device status query, answered through the keyboard.
class TerminalProbe final : public DisplayProbe {
 public:
  explicit TerminalProbe(int fd) : fd_(fd), seen_(displayChanges()) {}
  /// The keyboard that reads the answers; none: the cursor is not asked for.
  void answersFrom(TerminalKeyboard* keyboard) { keyboard_ = keyboard; }

  // A burst of changes (a window dragged to its new size sends one signal
  // per step) is taken once, when the signals have stopped for a moment or
  // the burst has gone on for long enough: the line is drawn once, at the
  // last size.
  bool takeChange() override {
    if (displayChanges() == seen_) return false;
    const auto start = std::chrono::steady_clock::now();
    auto quietSince = start;
    seen_ = displayChanges();
    while (terminationSignal() == 0 && !breakFromSignalPending()) {
      const auto now = std::chrono::steady_clock::now();
      if (now - quietSince >= kQuietAfterChange || now - start >= kLongestBurst) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kQuietAfterChange - (now - quietSince));
      ::poll(nullptr, 0, static_cast<int>(std::max<int64_t>(1, left.count())));  // a signal ends it early
      if (const unsigned again = displayChanges(); again != seen_) {
        seen_ = again;
        quietSince = std::chrono::steady_clock::now();
      }
    }
    return true;
  }
  void size(int* columns, int* rows) override { terminalSize(fd_, columns, rows); }
  bool cursorPosition(int* row, int* column) override {
    if (keyboard_ == nullptr) return false;
    static constexpr char kQuery[] = "\033[6n";
    FdSink(fd_).write(std::string_view(kQuery, sizeof kQuery - 1));
    if (keyboard_->awaitCursorReport(kLaterCursorReportWaitMs, row, column)) return true;
    // A terminal that let one query go unanswered (a multiplexer detached, a
    // slow link) is not asked again in this run: the run stalls once at most.
    keyboard_ = nullptr;
    return false;
  }

 private:
  int fd_;
  unsigned seen_;
  TerminalKeyboard* keyboard_ = nullptr;
};

// The screen together with the sink it writes to and its probe.
class OwningTerminalScreen final : public Screen {
 public:
  OwningTerminalScreen(int fd, TerminalScreen::Options options)
      : sink_(fd), probe_(fd), screen_(options, &sink_, &ttyControl(), &probe_) {}
  TerminalProbe& probe() { return probe_; }
  bool present() const override { return true; }
  int columns() const override { return screen_.columns(); }
  int rows() const override { return screen_.rows(); }
  void startPosition(int* row, int* column) const override { screen_.startPosition(row, column); }
  void putCells(int row, int column, const uint8_t* bytes, int count, uint8_t attribute) override {
    screen_.putCells(row, column, bytes, count, attribute);
  }
  void scrollUp(int top, int bottom, uint8_t fill) override { screen_.scrollUp(top, bottom, fill); }
  void clearRow(int row, uint8_t attribute) override { screen_.clearRow(row, attribute); }
  void setCursor(int row, int column, CursorShape shape) override { screen_.setCursor(row, column, shape); }
  void bell() override { screen_.bell(); }
  void flush() override { screen_.flush(); }
  bool takeDisplayChange(int* row, int* column) override { return screen_.takeDisplayChange(row, column); }
  bool takeResumed() override { return screen_.takeResumed(); }
  void handBack(int row, int column) override { screen_.handBack(row, column); }

 private:
  FdSink sink_;
  TerminalProbe probe_;
  TerminalScreen screen_;
};

// Whether the terminal's output translation makes every LF a CR LF.
bool lfAddsCr(int fd) {
  termios modes{};
  return ::tcgetattr(fd, &modes) == 0 && (modes.c_oflag & OPOST) && (modes.c_oflag & ONLCR);
}

// The printing terminal and the sink it prints to.
class OwningPrintingScreen final : public Screen {
 public:
  OwningPrintingScreen(int fd, int columns, int rows, bool utf8)
      : sink_(fd), screen_(columns, rows, utf8, lfAddsCr(fd), &sink_, &ttyControl()) {}
  bool present() const override { return true; }
  bool movesCursor() const override { return false; }
  int columns() const override { return screen_.columns(); }
  int rows() const override { return screen_.rows(); }
  void startPosition(int* row, int* column) const override { screen_.startPosition(row, column); }
  void putCells(int row, int column, const uint8_t* bytes, int count, uint8_t attribute) override {
    screen_.putCells(row, column, bytes, count, attribute);
  }
  void scrollUp(int top, int bottom, uint8_t fill) override { screen_.scrollUp(top, bottom, fill); }
  void clearRow(int row, uint8_t attribute) override { screen_.clearRow(row, attribute); }
  void setCursor(int row, int column, CursorShape shape) override { screen_.setCursor(row, column, shape); }
  void bell() override { screen_.bell(); }
  void flush() override { screen_.flush(); }
  void handBack(int row, int column) override { screen_.handBack(row, column); }

 private:
  FdSink sink_;
  PrintingScreen screen_;
};

// TERM names a terminal that takes control sequences: not when it is
// unset, empty or dumb (an editor's shell buffer, a session log).
bool printingTerminal() {
  const char* term = std::getenv("TERM");
  return term == nullptr || *term == 0 || std::strcmp(term, kDumbTerminal) == 0;
}

int openControllingTerminal() { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

// The parent, group and session of a process, from /proc; false when it
// cannot be read.
bool processIds(pid_t pid, pid_t* parent, pid_t* group, pid_t* session) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[512];
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return false;
  buffer[n] = 0;
  const char* end = std::strrchr(buffer, ')');
  long p = 0, g = 0, s = 0;
  if (end == nullptr || std::sscanf(end + 1, " %*c %ld %ld %ld", &p, &g, &s) != 3) return false;
  *parent = static_cast<pid_t>(p);
  *group = static_cast<pid_t>(g);
  *session = static_cast<pid_t>(s);
  return true;
}

// Ctrl+Z suspends as under any program of a job-control shell when there is
// one to come back to: the process group is the terminal's foreground group
// and is not orphaned (a process of it, the program or one of the ancestors
// in its group, has its parent in another group of the same session: the
// shell), and the stop signal is not ignored.
bool underJobControl(int fd) {
  struct sigaction stop {};
  if (::sigaction(SIGTSTP, nullptr, &stop) != 0 || stop.sa_handler == SIG_IGN) return false;
  const pid_t group = ::getpgrp();
  const pid_t session = ::getsid(0);
  if (::tcgetpgrp(fd) != group) return false;
  pid_t parent = ::getppid();
  for (int depth = 0; depth < kMostAncestors && parent > 1; ++depth) {
    pid_t grandparent = 0, parentGroup = 0, parentSession = 0;
    if (!processIds(parent, &grandparent, &parentGroup, &parentSession)) return false;
    if (parentGroup != group) return parentSession == session;
    parent = grandparent;
  }
  return false;
}

// The terminal went away under the program: end it as a hang-up does, by
// the orderly road (also when the hang-up signal is ignored).
void hangUp() {
  ::raise(SIGHUP);
  if (terminationSignal() == 0) noteTermination(SIGHUP);
}

// The keyboard on the terminal that keyFd reads, in raw mode.
TerminalKeyboard::Options keyboardOptions(int keyFd, bool utf8, bool printing) {
  TerminalKeyboard::Options options;
  options.fd = keyFd;
  options.eraseByte = savedEraseCharacter();
  options.utf8 = utf8;
  options.onHangUp = hangUp;
  options.suspendsOnCtrlZ = [keyFd] { return underJobControl(keyFd); };
  // The whole group, so that a shell waiting for a job of several processes
  // sees it stopped.
  options.suspend = stopProcessGroup;
  options.lfIsEnter = printing;
  return options;
}

}  // namespace

Terminal openTerminal(bool stdinIsTerminal, bool stdoutIsTerminal) {
  if (!stdinIsTerminal && !stdoutIsTerminal)
    return Terminal{std::make_unique<NullScreen>(), std::make_unique<NullKeyboard>()};

  int ttyFd = -1;
  int screenFd = STDOUT_FILENO;
  if (!stdoutIsTerminal) screenFd = ttyFd = openControllingTerminal();
  int keyFd = STDIN_FILENO;
  if (!stdinIsTerminal) {
    if (ttyFd < 0) ttyFd = openControllingTerminal();
    keyFd = ttyFd;
  }

  // A terminal that takes no control sequences gets none, not even from
  // the restore of its modes.
  const bool printing = printingTerminal();
  bool raw = keyFd >= 0 && enterRawMode(keyFd, printing ? -1 : screenFd);
  int columns, rows;
  terminalSize(screenFd >= 0 ? screenFd : keyFd, &columns, &rows);

  // Without an answer the cursor is taken to be on the last row, so that the
  // first output scrolls the window and writes over nothing.
  int startRow = rows, startColumn = 1;
  // What was typed before raw mode comes first, as the keys typed.
  std::string typedAhead = raw ? takeTypedBeforeRawMode() : std::string();
  bool answered = false;
  if (raw && screenFd >= 0 && !printing)
    answered = queryCursorPosition(keyFd, screenFd, kCursorReportWaitMs, &typedAhead, &startRow, &startColumn);

  bool utf8 = environmentIsUtf8();
  Terminal terminal;
  OwningTerminalScreen* screen = nullptr;
  if (screenFd >= 0 && printing) {
    terminal.screen = std::make_unique<OwningPrintingScreen>(screenFd, columns, rows, utf8);
  } else if (screenFd >= 0) {
    TerminalScreen::Options options{columns, rows, startRow, startColumn, utf8};
    auto owning = std::make_unique<OwningTerminalScreen>(screenFd, options);
    screen = owning.get();
    terminal.screen = std::move(owning);
    installWindowChangeSignal();
  } else {
    terminal.screen = std::make_unique<NullScreen>();
  }
  if (raw) {
    auto keyboard = std::make_unique<TerminalKeyboard>(keyboardOptions(keyFd, utf8, printing), std::move(typedAhead),
                                                       screenFd >= 0 && !answered);
    keyboard->watch();
    // A terminal that did not answer at start is not asked again.
    if (screen != nullptr && answered) screen->probe().answersFrom(keyboard.get());
    terminal.keyboard = std::move(keyboard);
  } else {
    terminal.keyboard = std::make_unique<NullKeyboard>();
  }
  return terminal;
}

}  // namespace zolf::host
