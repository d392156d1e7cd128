// The keyboard watch, and the break as the interrupt signal and the watched
// keyboard note it (keyboard_watch.h, run_signals.h).
#include "host/keyboard_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/own_description.h"
#include "host/run_notes.h"
#include "host/signal_handlers.h"

namespace zolf::host {
namespace {

using detail::runNotes;

KeyboardWatch* keyboardWatch = nullptr;
// Stays -1 when no watch is set or the key signal could not be arranged; keyboardWithoutSignal()
// tells the two apart.
int keysFd = -1;
int watchedTerminalFd = -1;
dev_t keyboardDevice = 0;
bool keyboardDeviceKnown = false;

// Compares the device number a node stands for, so separate opens of one terminal match; a regular
// file never does.
bool sameDevice(int fd, dev_t device) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device;
}

}  // namespace

// Replaces any earlier watch; a null watch ends it. The pointer is kept but not owned, so the
// object must outlive its registration here.
void watchKeyboard(int terminalFd, KeyboardWatch* watch) {
  if (keysFd >= 0) {
    ::close(keysFd);
    keysFd = -1;
  }
  keyboardWatch = watch;
  keyboardDeviceKnown = false;
  watchedTerminalFd = watch ? terminalFd : -1;
  if (!watch) return;
  struct stat st;
  if (::fstat(terminalFd, &st) == 0 && S_ISCHR(st.st_mode)) {
    keyboardDevice = st.st_rdev;
    keyboardDeviceKnown = true;
  }
  keysFd = openOwnDescription(terminalFd, O_RDONLY | O_NONBLOCK);
  // F_SETFL replaces the status flags, so O_NONBLOCK is given again beside O_ASYNC.
  if (keysFd >= 0 &&
      (::fcntl(keysFd, F_SETSIG, kKeysSignal) != 0 || ::fcntl(keysFd, F_SETFL, O_ASYNC | O_NONBLOCK) != 0 ||
       ::fcntl(keysFd, F_SETOWN, ::getpid()) != 0)) {
    ::close(keysFd);
    keysFd = -1;
  }
  runNotes.keysArrived.store(true);  // look once: keys may be there already
}

// Gives the terminal only when a watch exists but no signal announces its keys.
int keyboardWithoutSignal() { return keyboardWatch && keysFd < 0 ? watchedTerminalFd : -1; }

void noteKeysArrived() { runNotes.keysArrived.store(true); }

int terminalToWatchForHangUp() { return keyboardWatch && !runNotes.terminalGone.load() ? watchedTerminalFd : -1; }

bool isKeyboardTerminal(int fd) {
  if (!::isatty(fd)) return false;
  if (keyboardDeviceKnown && sameDevice(fd, keyboardDevice)) return true;
  const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty < 0) return false;
  struct stat st;
  const bool same = ::fstat(tty, &st) == 0 && sameDevice(fd, st.st_rdev);
  ::close(tty);
  return same;
}

// A break from the signal counts even with no keyboard watched. With lookAtKeyboard false no keys
// are pumped, but a break already noted still shows.
bool breakWanted(bool lookAtKeyboard) {
  if (runNotes.breakFromSignal.load()) return true;
  KeyboardWatch* watch = keyboardWatch;
  if (!watch) return false;
  // The flag is cleared before pumping, so keys that arrive meanwhile set it again for the next
  // call.
  if (lookAtKeyboard && runNotes.keysArrived.exchange(false)) watch->pumpForBreak();
  return watch->breakNoted();
}

// Addresses both sources that breakWanted() consults, so one break is not reported twice.
void takeBreak() {
  runNotes.breakTaken.store(true);
  dropBreakFromSignal();
  if (KeyboardWatch* watch = keyboardWatch) watch->dropOperatorKeys();
}

}  // namespace zolf::host
