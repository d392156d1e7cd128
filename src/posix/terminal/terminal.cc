#include "posix/terminal/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ports/attention.h"
#include "ports/run_loop.h"
#include "posix/signal_handlers.h"
#include "posix/signal_waits.h"
#include "posix/terminal/cursor_report.h"
#include "posix/terminal/display_change.h"
#include "posix/terminal/display_probe.h"
#include "posix/terminal/operator_keys.h"
#include "posix/terminal/output_reader.h"
#include "posix/terminal/output_sink.h"
#include "posix/terminal/printing_screen.h"
#include "posix/terminal/process_stat.h"
#include "posix/terminal_device.h"
#include "posix/terminal/terminal_keyboard.h"
#include "posix/terminal/terminal_screen.h"
#include "posix/terminal/tty_mode.h"
#include "posix/terminal_glyphs.h"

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
// After output to standard output, whose reader may show it on the
// terminal: how long the reader is waited for to take it, and then to show
// it (the terminal is asked again meanwhile, every few milliseconds, until
// its cursor stands where that output leaves it).
constexpr std::chrono::milliseconds kReaderTakesWithin{500};
constexpr std::chrono::milliseconds kReaderShowsWithin{250};
constexpr std::chrono::milliseconds kAskAgainAfter{10};
constexpr char kDumbTerminal[] = "dumb";
// How often the statement checks look at the terminal for the operator keys
// at most: a copy runs thousands of statements a second, and a key is taken
// a moment after it came all the same.
constexpr int kOperatorLookMs = 1;
// How far up the ancestors in the program's own process group are followed.
constexpr int kMostAncestors = 64;

void terminalSize(const TerminalDevice& device, int* columns, int* rows) {
  int kernelColumns = 0, kernelRows = 0;
  *columns = kDefaultColumns;
  *rows = kDefaultRows;
  if (device.windowSize(&kernelColumns, &kernelRows)) {
    if (kernelColumns > 0) *columns = kernelColumns;
    if (kernelRows > 0) *rows = kernelRows;
  }
}

// The terminal asked about itself: its size from the kernel, the cursor
// position by the device status query, answered through the keyboard.
class TerminalProbe final : public DisplayProbe {
 public:
  /// The query goes through sink, the screen's.
  TerminalProbe(const TerminalDevice& device, OutputSink* sink)
      : device_(device), sink_(sink), seen_(displayChanges()) {}
  /// The keyboard that reads the answers; none: the cursor is not asked for.
  void answersFrom(TerminalKeyboard* keyboard) { keyboard_ = keyboard; }

  // A burst of changes (a window dragged to its new size sends one signal
  // per step) is taken once, when the signals have stopped for a moment or
  // the burst has gone on for long enough: the line is drawn once, at the
  // last size.
  bool takeChange() override {
    if (displayChanges() == seen_) return false;
    seen_ = displayChanges();
    const Deadline longest = Deadline::after(kLongestBurst);
    // A termination request or a break ends the wait; a further change
    // starts the quiet moment again.
    auto changed = [this] { return displayChanges() != seen_; };
    while (device_.loop().waitUntil(Deadline::after(kQuietAfterChange).earlier(longest), Ends::kNotedBreak, changed) ==
           Woken::kDone)
      seen_ = displayChanges();
    return true;
  }
  void size(int* columns, int* rows) override { terminalSize(device_, columns, rows); }
  // The reader of standard output (cat, tee) shows what it takes once it
  // has taken it; until the terminal's cursor stands where that leaves it,
  // the terminal is asked again. A reader that shows it elsewhere, or not
  // at all, costs the bounds of the waits.
  bool followOtherOutput(int* row, int* column) override {
    // Once the run is ending, or to a terminal given up, nothing is asked.
    if (attention().runEnding() || !sink_->takesOutput()) return false;
    (void)awaitReaderTook(device_.loop(), STDOUT_FILENO, Deadline::after(kReaderTakesWithin));
    const Deadline shown = Deadline::after(kReaderShowsWithin);
    int r = 0, c = 0;
    while (cursorPosition(&r, &c) && (r != *row || c != *column)) {
      if (shown.passed() || device_.loop().endsNow(Ends::kBreakOrKeys)) break;
      (void)device_.loop().waitUntil(Deadline::after(kAskAgainAfter).earlier(shown), Ends::kBreakOrKeys);
    }
    if (r == 0 || (r == *row && c == *column)) return false;
    *row = r;
    *column = c;
    return true;
  }
  bool cursorPosition(int* row, int* column) override {
    if (keyboard_ == nullptr) return false;
    static constexpr char kQuery[] = "\033[6n";
    sink_->write(std::string_view(kQuery, sizeof kQuery - 1));
    if (keyboard_->awaitCursorReport(kLaterCursorReportWaitMs, row, column)) return true;
    // A terminal that let one query go unanswered (a multiplexer detached, a
    // slow link) is not asked again in this run: the run stalls once at most.
    keyboard_ = nullptr;
    return false;
  }

 private:
  const TerminalDevice& device_;
  OutputSink* sink_;
  unsigned seen_;
  TerminalKeyboard* keyboard_ = nullptr;
};

// A screen that hands every call to the drawing screen it owns, which a
// derived class holds beside the sink it writes to.
template <typename Drawing>
class ScreenOver : public Screen {
 public:
  bool present() const override { return true; }
  int columns() const override { return drawing_.columns(); }
  int rows() const override { return drawing_.rows(); }
  void startPosition(int* row, int* column) const override { drawing_.startPosition(row, column); }
  void putCells(int row, int column, const uint8_t* bytes, int count, uint8_t attribute) override {
    drawing_.putCells(row, column, bytes, count, attribute);
  }
  void scrollUp(int top, int bottom, uint8_t fill) override { drawing_.scrollUp(top, bottom, fill); }
  void clearRow(int row, uint8_t attribute) override { drawing_.clearRow(row, attribute); }
  void eraseCells(int row, int column, int count, uint8_t attribute) override {
    drawing_.eraseCells(row, column, count, attribute);
  }
  void setCursor(int row, int column, CursorShape shape) override { drawing_.setCursor(row, column, shape); }
  void bell() override { drawing_.bell(); }
  void flush() override { drawing_.flush(); }
  void lineEnded() override { drawing_.lineEnded(); }
  void handBack(int row, int column) override { drawing_.handBack(row, column); }
  bool outputDropped() const override { return drawing_.outputDropped(); }

 protected:
  /// The drawing screen is a member of the derived class, made after this
  /// base: only its place is taken here.
  explicit ScreenOver(Drawing& drawing) : drawing_(drawing) {}
  Drawing& drawing_;
};

// The screen together with the sink it writes to and its probe. Every wait
// of the run sends first what it holds.
class OwningTerminalScreen final : public ScreenOver<TerminalScreen> {
 public:
  OwningTerminalScreen(TerminalDevice& device, TerminalScreen::Options options)
      : ScreenOver(screen_),
        loop_(device.loop()),
        sink_(device),
        probe_(device, &sink_),
        screen_(options, &sink_, &modes_, &probe_) {
    loop_.sendBeforeEveryWait(&screen_);
  }
  ~OwningTerminalScreen() override { loop_.sendBeforeEveryWait(nullptr); }
  OwningTerminalScreen(const OwningTerminalScreen&) = delete;
  OwningTerminalScreen& operator=(const OwningTerminalScreen&) = delete;
  TerminalProbe& probe() { return probe_; }
  bool takeDisplayChange(int* row, int* column) override { return screen_.takeDisplayChange(row, column); }
  bool takeResumed() override { return screen_.takeResumed(); }
  bool reachesEveryRow() const override { return screen_.reachesEveryRow(); }
  bool showsOtherOutput() const override { return screen_.showsOtherOutput(); }
  void beforeOtherOutput(int row, int column) override { screen_.beforeOtherOutput(row, column); }
  void followOtherOutput(int* row, int* column) override { screen_.followOtherOutput(row, column); }

 private:
  RunLoop& loop_;
  TtyModes modes_;
  FdSink sink_;
  TerminalProbe probe_;
  TerminalScreen screen_;
};

// Whether the terminal's output translation makes every LF a CR LF.
bool lfAddsCr(const TerminalDevice& device) {
  termios modes{};
  return device.screenModes(&modes) && (modes.c_oflag & OPOST) && (modes.c_oflag & ONLCR);
}

// The printing terminal and the sink it prints to.
class OwningPrintingScreen final : public ScreenOver<PrintingScreen> {
 public:
  OwningPrintingScreen(TerminalDevice& device, int columns, int rows, bool utf8)
      : ScreenOver(screen_),
        loop_(device.loop()),
        sink_(device),
        screen_(columns, rows, utf8, lfAddsCr(device), &sink_, &modes_) {
    loop_.sendBeforeEveryWait(&screen_);
  }
  ~OwningPrintingScreen() override { loop_.sendBeforeEveryWait(nullptr); }
  OwningPrintingScreen(const OwningPrintingScreen&) = delete;
  OwningPrintingScreen& operator=(const OwningPrintingScreen&) = delete;
  bool movesCursor() const override { return false; }
  bool takeDisplayChange(int* row, int* column) override { return screen_.takeDisplayChange(row, column); }
  bool takeResumed() override { return screen_.takeResumed(); }
  bool outputDropped() const override { return !sink_.takesOutput(); }

 private:
  RunLoop& loop_;
  TtyModes modes_;
  FdSink sink_;
  PrintingScreen screen_;
};

// TERM names a terminal that takes control sequences: not when it is
// unset, empty or dumb (an editor's shell buffer, a session log).
bool printingTerminal() {
  const char* term = std::getenv("TERM");
  return term == nullptr || *term == 0 || std::strcmp(term, kDumbTerminal) == 0;
}

// Opened without blocking: a serial terminal without its carrier would
// otherwise wait in the open. The open file description is the run's own, and its
// reads and writes wait in the run loop.
int openControllingTerminal() { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }

// Ctrl+Z suspends as under any program of a job-control shell when there is
// one to come back to: the process group is the terminal's foreground group
// and is not orphaned (a process of it, the program or one of the ancestors
// in its group, has its parent in another group of the same session: the
// shell), and the stop signal is not ignored.
bool underJobControl(const TerminalDevice& device) {
  struct sigaction stop {};
  if (::sigaction(SIGTSTP, nullptr, &stop) != 0 || stop.sa_handler == SIG_IGN) return false;
  // The process's own numbers come from /proc as its ancestors' do: without
  // /proc no ancestor can be looked at, and the answer is no either way.
  ProcessIds own;
  if (!readProcessIds("self", &own)) return false;
  if (device.foregroundGroup() != own.group) return false;
  pid_t parent = own.parent;
  for (int depth = 0; depth < kMostAncestors && parent > 1; ++depth) {
    ProcessIds ancestor;
    if (!readProcessIds(std::to_string(parent), &ancestor)) return false;
    if (ancestor.group != own.group) return ancestor.session == own.session;
    parent = ancestor.parent;
  }
  return false;
}

// The keyboard on the terminal whose keys the device reads, in raw mode.
TerminalKeyboard::Options keyboardOptions(TerminalDevice& device, bool utf8, bool printing) {
  TerminalKeyboard::Options options;
  options.device = &device;
  options.eraseByte = savedEraseCharacter();
  options.utf8 = utf8;
  options.onHangUp = noteTerminalGone;
  options.suspendsOnCtrlZ = [&device] { return underJobControl(device); };
  // The whole group, so that a shell waiting for a job of several processes
  // sees it stopped.
  options.suspend = stopProcessGroup;
  options.lfIsEnter = printing;
  options.notHandedBack = savedActingCharacters();
  options.operatorLookMs = kOperatorLookMs;
  return options;
}

// The descriptors the terminal is reached by: the screen on standard output
// (or the controlling terminal when it is redirected), the keys on standard
// input (or the controlling terminal); -1 where there is none.
struct TerminalFds {
  int screen = STDOUT_FILENO;
  int keys = STDIN_FILENO;
};

TerminalFds terminalFds(bool stdinIsTerminal, bool stdoutIsTerminal) {
  TerminalFds fds;
  int ttyFd = -1;
  if (!stdoutIsTerminal) fds.screen = ttyFd = openControllingTerminal();
  if (!stdinIsTerminal) {
    if (ttyFd < 0) ttyFd = openControllingTerminal();
    fds.keys = ttyFd;
  }
  return fds;
}

// What the terminal is found to be as the run starts.
struct TerminalFound {
  bool printing = false;
  bool raw = false;
  bool answered = false;  ///< it said where its cursor stands
  bool utf8 = false;
  int columns = 0, rows = 0;
  int startRow = 0, startColumn = 1;
  std::string typedAhead;  ///< what was typed before raw mode, as the keys typed
};

// Whether the terminal is asked at start where its cursor stands: one that
// takes control sequences, in raw mode, with a screen to ask on.
bool queried(const TerminalFds& fds, const TerminalFound& found) {
  return found.raw && fds.screen >= 0 && !found.printing;
}

TerminalFound takeTerminal(const TerminalFds& fds, TerminalDevice& device) {
  TerminalFound found;
  // A terminal that takes no control sequences gets none, not even from
  // the restore of its modes.
  found.printing = printingTerminal();
  found.raw = fds.keys >= 0 && enterRawMode(device, !found.printing);
  terminalSize(device, &found.columns, &found.rows);
  // Without an answer the cursor is taken to be on the last row, so that the
  // first output scrolls the window and writes over nothing.
  found.startRow = found.rows;
  if (found.raw) found.typedAhead = takeTypedBeforeRawMode();
  if (queried(fds, found))
    found.answered =
        queryCursorPosition(device, kCursorReportWaitMs, &found.typedAhead, &found.startRow, &found.startColumn);
  found.utf8 = environmentIsUtf8();
  return found;
}

// The screen on the descriptor found; *terminalScreen is set when it is a
// terminal that takes control sequences.
std::unique_ptr<Screen> makeScreen(TerminalDevice& device, const TerminalFound& found,
                                   OwningTerminalScreen** terminalScreen) {
  const int fd = device.screenFd();
  if (fd < 0) return std::make_unique<NullScreen>();
  if (found.printing) return std::make_unique<OwningPrintingScreen>(device, found.columns, found.rows, found.utf8);
  // On the controlling terminal beside a standard output whose reader may
  // write on it too (a pipe, a FIFO, a socket); a file or another device
  // leaves the screen the program's own.
  TerminalScreen::Options options{found.columns, found.rows, found.startRow, found.startColumn, found.utf8,
                                  fd != STDOUT_FILENO && hasReader(STDOUT_FILENO)};
  auto screen = std::make_unique<OwningTerminalScreen>(device, options);
  *terminalScreen = screen.get();
  installWindowChangeSignal();
  return screen;
}

// The keyboard on the terminal in raw mode; *terminalKeyboard is set to it.
std::unique_ptr<Keyboard> makeKeyboard(TerminalDevice& device, const TerminalFds& fds, TerminalFound& found,
                                       TerminalKeyboard** terminalKeyboard) {
  if (!found.raw) return std::make_unique<NullKeyboard>();
  auto keyboard = std::make_unique<TerminalKeyboard>(keyboardOptions(device, found.utf8, found.printing),
                                                     std::move(found.typedAhead), queried(fds, found) && !found.answered);
  keyboard->watch();
  *terminalKeyboard = keyboard.get();
  return keyboard;
}

}  // namespace

void LetGoOfDevice::operator()(TerminalDevice* device) const {
  letGoOfTerminal();
  delete device;
}

Terminal openTerminal(RunLoop& loop, bool stdinIsTerminal, bool stdoutIsTerminal) {
  if (!stdinIsTerminal && !stdoutIsTerminal)
    return Terminal{nullptr, std::make_unique<NullScreen>(), std::make_unique<NullKeyboard>()};
  const TerminalFds fds = terminalFds(stdinIsTerminal, stdoutIsTerminal);
  Terminal terminal;
  terminal.device.reset(new TerminalDevice(loop, fds.keys, fds.screen));
  TerminalDevice& device = *terminal.device;
  TerminalFound found = takeTerminal(fds, device);
  OwningTerminalScreen* screen = nullptr;
  TerminalKeyboard* keyboard = nullptr;
  terminal.screen = makeScreen(device, found, &screen);
  terminal.keyboard = makeKeyboard(device, fds, found, &keyboard);
  // A terminal that did not answer at start is not asked again.
  if (screen != nullptr && keyboard != nullptr && found.answered) screen->probe().answersFrom(keyboard);
  return terminal;
}

}  // namespace zolf::host
