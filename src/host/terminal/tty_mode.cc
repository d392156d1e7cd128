#include "host/terminal/tty_mode.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/signal_handlers.h"
#include "host/signal_action.h"
#include "host/terminal/display_change.h"
#include "host/write_all.h"

namespace zolf::host {
namespace {

struct TtyState {
  int inputFd = -1;
  int outputFd = -1;
  termios saved{};
  termios raw{};
  std::atomic<bool> rawWanted{false};     // raw mode is in force for the run
  std::atomic<bool> regionSet{false};     // a scroll region is set
  std::atomic<bool> styleChanged{false};  // the cursor style is not the default
  std::atomic<bool> resumed{false};       // modes were put back and taken again
  bool hooksInstalled = false;
};

TtyState state;

// Faults that end the process at once; their handler restores the terminal
// and lets the default action happen. The termination signals (SIGTERM,
// SIGHUP, SIGQUIT) take the orderly road of signal_handlers.h instead.
constexpr int kEndingSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

// The escape sequences and settings that give the terminal back. DECSC and
// DECRC keep the cursor where it is across the region reset, which homes it.
void putBackModes() {
  if (state.outputFd >= 0) {
    if (state.regionSet.load()) writeText(state.outputFd, "\0337\033[r\0338");
    writeText(state.outputFd, "\033[0m");
    if (state.styleChanged.load()) writeText(state.outputFd, "\033[0 q");
    writeText(state.outputFd, "\033[?25h");
  }
  state.regionSet.store(false);
  state.styleChanged.store(false);
  ::tcsetattr(state.inputFd, TCSANOW, &state.saved);
}

void onEndingSignal(int signal) {
  int savedErrno = errno;
  restoreTerminalNow();
  setSignalAction(signal, SIG_DFL, 0);
  ::raise(signal);  // blocked until this handler returns; then the default action
  errno = savedErrno;
}

// The shell may have written meanwhile: the display is followed again too.
void takeRawModeAgain() {
  ::tcsetattr(state.inputFd, TCSANOW, &state.raw);
  state.resumed.store(true);
  noteDisplayChange();
}

void onStop(int) {
  int savedErrno = errno;
  bool wasRaw = state.rawWanted.load();
  if (wasRaw) putBackModes();
  setSignalAction(SIGTSTP, SIG_DFL, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);  // the process stops here until it is continued
  setSignalAction(SIGTSTP, onStop, SA_RESTART);
  if (wasRaw && state.rawWanted.load()) takeRawModeAgain();
  errno = savedErrno;
}

void onContinue(int) {
  int savedErrno = errno;
  if (state.rawWanted.load()) takeRawModeAgain();
  errno = savedErrno;
}

// Leaves a signal alone when it was ignored at start (nohup, for instance).
void installUnlessIgnored(int signal, void (*handler)(int), int flags) {
  struct sigaction old {};
  if (::sigaction(signal, nullptr, &old) != 0) return;
  if (old.sa_handler == SIG_IGN) return;
  setSignalAction(signal, handler, flags);
}

void installHooks() {
  if (state.hooksInstalled) return;
  state.hooksInstalled = true;
  for (int signal : kEndingSignals) installUnlessIgnored(signal, onEndingSignal, 0);
  installUnlessIgnored(SIGTSTP, onStop, SA_RESTART);
  setSignalAction(SIGCONT, onContinue, SA_RESTART);
  std::atexit([] { restoreTerminalNow(); });
  addImmediateRestore(restoreTerminalNow);
}

class TtyControl final : public TerminalControl {
 public:
  void noteScrollRegion(bool set) override { state.regionSet.store(set); }
  void noteCursorStyleChanged() override { state.styleChanged.store(true); }
  bool takeResumed() override { return state.resumed.exchange(false); }
  void leaveRawMode() override {
    if (!state.rawWanted.exchange(false)) return;
    state.regionSet.store(false);
    state.styleChanged.store(false);
    ::tcsetattr(state.inputFd, TCSANOW, &state.saved);
  }
};

}  // namespace

bool enterRawMode(int inputFd, int outputFd) {
  termios saved{};
  if (::tcgetattr(inputFd, &saved) != 0) return false;
  state.inputFd = inputFd;
  state.outputFd = outputFd;
  state.saved = saved;
  termios raw = saved;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  raw.c_cflag = (raw.c_cflag & ~CSIZE) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  state.raw = raw;
  installHooks();
  // TCSANOW keeps what was typed before the start as type-ahead.
  if (::tcsetattr(inputFd, TCSANOW, &raw) != 0) return false;
  state.rawWanted.store(true);
  return true;
}

std::string takeTypedBeforeRawMode() {
  std::string bytes;
  if (!state.rawWanted.load()) return bytes;
  for (;;) {
    pollfd p{state.inputFd, POLLIN, 0};
    int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLIN)) break;
    char buffer[512];
    ssize_t n = ::read(state.inputFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the keyboard finds the end again when it reads
    bytes.append(buffer, static_cast<size_t>(n));
  }
  undoInputTranslation(&bytes, state.saved.c_iflag);
  return bytes;
}

void undoInputTranslation(std::string* bytes, unsigned long iflag) {
  if (!(iflag & ICRNL) || (iflag & IGNCR)) return;
  const bool swapped = iflag & INLCR;
  for (char& b : *bytes) {
    if (b == '\n')
      b = '\r';
    else if (swapped && b == '\r')
      b = '\n';
  }
}

uint8_t savedEraseCharacter() {
  cc_t erase = state.saved.c_cc[VERASE];
  if (state.inputFd < 0 || erase == 0 || erase == _POSIX_VDISABLE) return 0x7F;
  return static_cast<uint8_t>(erase);
}

TerminalControl& ttyControl() {
  static TtyControl control;
  return control;
}

void restoreTerminalNow() {
  if (!state.rawWanted.exchange(false)) return;
  putBackModes();
}

}  // namespace zolf::host
