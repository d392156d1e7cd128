/*
 * Builds the screen and keyboard of a run from whichever of its standard streams are terminals,
 * with /dev/tty standing in for a redirected one. The order is fixed: descriptors are chosen, raw
 * mode is entered, then size and cursor position are found, and from these the two objects are
 * made. A side that cannot be had gets a null object, so the caller receives both in every case.
 */
#include "host/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include "host/cursor_report.h"
#include "host/operator_keys.h"
#include "host/output_sink.h"
#include "host/run_signals.h"
#include "host/terminal_glyphs.h"
#include "host/terminal_keyboard.h"
#include "host/terminal_screen.h"
#include "host/tty_mode.h"

namespace zolf::host {
namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
// The longest that a terminal which never answers can hold up the start, in milliseconds.
constexpr int kCursorReportWaitMs = 200;

// The screen together with the sink it writes to.
class OwningTerminalScreen final : public Screen {
 public:
  OwningTerminalScreen(int fd, TerminalScreen::Options options)
      : sink_(fd), screen_(options, &sink_, &ttyControl()) {}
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
  void handBack(int row, int column) override { screen_.handBack(row, column); }

 private:
  // Must stay declared before screen_, which is constructed with a pointer to it and is destroyed
  // first.
  FdSink sink_;
  TerminalScreen screen_;
};

// Reaches the controlling terminal even when the standard streams are redirected; -1 when the
// process has none.
int openControllingTerminal() { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

void terminalSize(int fd, int* columns, int* rows) {
  winsize size{};
  *columns = kDefaultColumns;
  *rows = kDefaultRows;
  if (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &size) == 0) {
    // Some terminals report 0 for a size they do not know. Each dimension falls back alone: 0
    // columns and 40 rows give 80 by 40.
    if (size.ws_col > 0) *columns = size.ws_col;
    if (size.ws_row > 0) *rows = size.ws_row;
  }
}

// The terminal went away under the program: end it as a hang-up does, by
// the orderly road (also when the hang-up signal is ignored).
void hangUp() {
  ::raise(SIGHUP);
  // raise() returns only after a handler has run, so a 0 here means that no handler noted the
  // signal.
  if (terminationSignal() == 0) noteTermination(SIGHUP);
}

}  // namespace

Terminal openTerminal(bool stdinIsTerminal, bool stdoutIsTerminal) {
  if (!stdinIsTerminal && !stdoutIsTerminal)
    return Terminal{std::make_unique<NullScreen>(), std::make_unique<NullKeyboard>()};

  int ttyFd = -1;
  int screenFd = STDOUT_FILENO;
  // Past the early return at most one stream is redirected, so /dev/tty is opened at most once.
  if (!stdoutIsTerminal) screenFd = ttyFd = openControllingTerminal();
  int keyFd = STDIN_FILENO;
  if (!stdinIsTerminal) {
    if (ttyFd < 0) ttyFd = openControllingTerminal();
    keyFd = ttyFd;
  }

  // Raw mode comes before the cursor query: the answer ends in R, not a newline, so line mode
  // would hold it back.
  bool raw = keyFd >= 0 && enterRawMode(keyFd, screenFd);
  int columns, rows;
  terminalSize(screenFd >= 0 ? screenFd : keyFd, &columns, &rows);

  // Without an answer the cursor is taken to be on the last row, so that the
  // first output scrolls the window and writes over nothing.
  int startRow = rows, startColumn = 1;
  std::string typedAhead;
  bool answered = false;
  if (raw && screenFd >= 0)
    answered = queryCursorPosition(keyFd, screenFd, kCursorReportWaitMs, &typedAhead, &startRow, &startColumn);

  bool utf8 = environmentIsUtf8();
  Terminal terminal;
  // Without a controlling terminal only the redirected side is lost: keys can still work with no
  // screen, and a screen with no keys.
  if (screenFd >= 0) {
    TerminalScreen::Options options{columns, rows, startRow, startColumn, utf8};
    terminal.screen = std::make_unique<OwningTerminalScreen>(screenFd, options);
  } else {
    terminal.screen = std::make_unique<NullScreen>();
  }
  if (raw) {
    TerminalKeyboard::Options options;
    options.fd = keyFd;
    options.eraseByte = savedEraseCharacter();
    options.utf8 = utf8;
    options.onHangUp = hangUp;
    // The last argument is true when the cursor was asked for but no answer was had; keys read
    // during that wait go in as typedAhead.
    auto keyboard =
        std::make_unique<TerminalKeyboard>(std::move(options), std::move(typedAhead), screenFd >= 0 && !answered);
    // Called before the move, which leaves this pointer empty.
    keyboard->watch();
    terminal.keyboard = std::move(keyboard);
  } else {
    terminal.keyboard = std::make_unique<NullKeyboard>();
  }
  return terminal;
}

}  // namespace zolf::host
