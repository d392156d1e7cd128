#include "posix/terminal/tty_mode.h"

#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "ports/ascii.h"
#include "posix/device_restores.h"
#include "posix/signal_handlers.h"
#include "posix/signal_action.h"
#include "posix/terminal/display_change.h"
#include "posix/terminal_device.h"

namespace zolf::host {
namespace {

// Raw mode's own state, the stop and continue handlers' (what they take
// again, and what they tell); what a restore puts back (the device, the
// modes before raw mode, what the screen set) is kept in device_restores.h.
struct TtyState {
  termios raw{};
  std::atomic<bool> resumed{false};    // modes were put back and taken again
  std::atomic<bool> givenBack{false};  // put back for a stop, not taken again yet
};

TtyState state;

// Faults that end the process at once; their handler restores the terminal
// and lets the default action happen. The termination signals (SIGTERM,
// SIGHUP, SIGQUIT) take the orderly exit path of signal_handlers.h instead.
constexpr int kEndingSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void onEndingSignal(int signal) {
  int savedErrno = errno;
  restoreTerminalNow();
  setSignalAction(signal, SIG_DFL, 0);
  ::raise(signal);  // blocked until this handler returns; then the default action
  errno = savedErrno;
}

// The shell may have written meanwhile: the display is followed again too.
void takeRawModeAgain() {
  if (TerminalDevice* device = terminalKeptForRestore()) device->setModes(state.raw);
  state.resumed.store(true);
  noteDisplayChange();
}

// Gives the terminal back for a stop; it stays given back until raw mode is
// taken again, after the continue.
void giveBackForStop() {
  if (!rawModeInForce() || state.givenBack.load()) return;
  putTerminalBack();
  state.givenBack.store(true);
}

// One stop: the terminal given back, the stop signal sent (to the process or
// to its whole group), the process stopped, and raw mode taken again once it
// is continued. Async-signal-safe, for the stop handler and for the suspend
// key alike.
//
// The stop and the continue are held back (blocked) from the start:
//  - A job of several processes is seen stopped by its shell as soon as one
//    of them is, and the shell then takes the terminal back. Giving it back
//    from a group that is no longer in the foreground stops the process
//    (SIGTTOU) until `fg`; the settings then go through, and a continue is
//    waiting. That stop was the stop: the process is not stopped again.
//  - The stop signal, sent with its default action while blocked, is let
//    through by pselect with a mask that opens the stop and the continue only
//    for the length of that call: the process stops there, and the continue's
//    handler (which itself holds stops back) ends the call with the mask back
//    as it was. A stop signal that comes after the continue waits for the
//    handler to be in place again; it is never met by the default action,
//    which would stop the process in raw mode. A stop the kernel discards (an
//    orphaned group) ends the call at once: nothing waits for ever.
void stopOnce(bool wholeGroup) {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGTSTP);
  sigaddset(&held, SIGCONT);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &held, &before);
  giveBackForStop();
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  if (!sigismember(&pending, SIGCONT)) {  // not stopped and continued while giving it back
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    struct sigaction previous {};
    ::sigaction(SIGTSTP, &byDefault, &previous);
    if (wholeGroup)
      ::kill(0, SIGTSTP);
    else
      ::raise(SIGTSTP);
    sigset_t open = before;
    sigdelset(&open, SIGTSTP);
    sigdelset(&open, SIGCONT);
    const timespec noWait{0, 0};
    ::pselect(0, nullptr, nullptr, nullptr, &noWait, &open);  // stopped in here until continued
    ::sigaction(SIGTSTP, &previous, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  // Not continued (the stop was discarded), or continued before the stop:
  // the run goes on in raw mode all the same.
  if (state.givenBack.exchange(false) && rawModeInForce()) takeRawModeAgain();
}

void onStop(int) {
  int savedErrno = errno;
  stopOnce(false);
  errno = savedErrno;
}

void onContinue(int) {
  int savedErrno = errno;
  state.givenBack.store(false);
  if (rawModeInForce()) takeRawModeAgain();
  errno = savedErrno;
}

// The stop handler holds the continue back and the continue handler the
// stop, so that neither runs inside the other.
void installStopHandler(int signal, void (*handler)(int), int heldBack) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, heldBack);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

// Leaves a signal alone when it was ignored at start (nohup, for instance).
void installUnlessIgnored(int signal, void (*handler)(int), int flags) {
  struct sigaction old {};
  if (::sigaction(signal, nullptr, &old) != 0) return;
  if (old.sa_handler == SIG_IGN) return;
  setSignalAction(signal, handler, flags);
}

// Once a process: the continue's handler, which nothing else sets, tells
// that the hooks are in place.
bool hooksInstalled() {
  struct sigaction now {};
  return ::sigaction(SIGCONT, nullptr, &now) == 0 && now.sa_handler == onContinue;
}

void installHooks() {
  if (hooksInstalled()) return;
  for (int signal : kEndingSignals) installUnlessIgnored(signal, onEndingSignal, 0);
  struct sigaction stop {};
  if (::sigaction(SIGTSTP, nullptr, &stop) == 0 && stop.sa_handler != SIG_IGN)
    installStopHandler(SIGTSTP, onStop, SIGCONT);
  installStopHandler(SIGCONT, onContinue, SIGTSTP);
  std::atexit([] { restoreTerminalNow(); });
}

}  // namespace

void TtyModes::noteScrollRegion(bool set) { host::noteScrollRegion(set); }

void TtyModes::noteCursorStyleChanged() { host::noteCursorStyleChanged(); }

bool TtyModes::takeResumed() { return state.resumed.exchange(false); }

void TtyModes::leaveRawMode() {
  if (!rawModeEnds()) return;
  forgetScreenMarks();
  if (TerminalDevice* device = terminalKeptForRestore()) device->setModes(terminalModesBeforeRawMode());
}

bool enterRawMode(TerminalDevice& device, bool restoreSequences) {
  termios saved{};
  if (!device.modes(&saved)) return false;
  termios raw = saved;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  raw.c_cflag = (raw.c_cflag & ~CSIZE) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  state.raw = raw;
  keepTerminalForRestore(&device, saved, restoreSequences && device.screenFd() >= 0);
  installHooks();
  // Set at once: what was typed before the start stays as type-ahead.
  if (!device.setModes(raw)) return false;
  noteRawModeInForce();
  return true;
}

std::string takeTypedBeforeRawMode() {
  std::string bytes;
  TerminalDevice* device = terminalKeptForRestore();
  if (!rawModeInForce() || device == nullptr) return bytes;
  // An end found here is found again by the keyboard when it reads.
  (void)device->takeWaiting(&bytes);
  undoInputTranslation(&bytes, terminalModesBeforeRawMode().c_iflag);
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
  cc_t erase = terminalModesBeforeRawMode().c_cc[VERASE];
  if (terminalKeptForRestore() == nullptr || erase == 0 || erase == _POSIX_VDISABLE) return 0x7F;
  return static_cast<uint8_t>(erase);
}

std::string savedActingCharacters() {
  static constexpr int kActing[] = {VINTR, VQUIT, VSUSP, VEOF, VSTART, VSTOP, VLNEXT};
  std::string characters;
  if (terminalKeptForRestore() == nullptr) return characters;
  for (int which : kActing) {
    const cc_t c = terminalModesBeforeRawMode().c_cc[which];
    if (c != _POSIX_VDISABLE && (ascii::isControl(c) || c == ascii::kDel)) characters += static_cast<char>(c);
  }
  return characters;
}

void stopProcessGroup() { stopOnce(true); }

void restoreTerminalNow() {
  if (rawModeEnds()) putTerminalBack();
}

void letGoOfTerminal() {
  restoreTerminalNow();
  keepTerminalForRestore(nullptr, {}, false);
}

}  // namespace zolf::host
