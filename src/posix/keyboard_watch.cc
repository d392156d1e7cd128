// The keyboard watch, and the break as the attention and the watched
// keyboard note it (keyboard_watch.h, attention.h).
#include "posix/keyboard_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ports/attention.h"
#include "posix/own_description.h"
#include "posix/signal_handlers.h"

namespace zolf::host {
namespace {

// The keyboard watched, and the terminal it reads.
struct Watched {
  KeyboardWatch* watch = nullptr;
  int keysFd = -1;        ///< the open file description whose keys raise the signal, or -1
  int terminalFd = -1;    ///< the terminal the keyboard reads, or -1
  dev_t device = 0;       ///< its device, when deviceKnown
  bool deviceKnown = false;
};

Watched watched;

bool sameDevice(int fd, dev_t device) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device;
}

}  // namespace

void watchKeyboard(int terminalFd, KeyboardWatch* watch) {
  if (watched.keysFd >= 0) ::close(watched.keysFd);
  watched = Watched{};
  if (!watch) return;
  watched.watch = watch;
  watched.terminalFd = terminalFd;
  struct stat st;
  if (::fstat(terminalFd, &st) == 0 && S_ISCHR(st.st_mode)) {
    watched.device = st.st_rdev;
    watched.deviceKnown = true;
  }
  int keysFd = openOwnDescription(terminalFd, O_RDONLY | O_NONBLOCK);
  if (keysFd >= 0 &&
      (::fcntl(keysFd, F_SETSIG, kKeysSignal) != 0 || ::fcntl(keysFd, F_SETFL, O_ASYNC | O_NONBLOCK) != 0 ||
       ::fcntl(keysFd, F_SETOWN, ::getpid()) != 0)) {
    ::close(keysFd);
    keysFd = -1;
  }
  watched.keysFd = keysFd;
  noteKeysArrived();  // look once: keys may be there already
}

int keyboardWithoutSignal() { return watched.watch && watched.keysFd < 0 ? watched.terminalFd : -1; }

int terminalToWatchForHangUp() { return watched.watch && !attention().terminalGone ? watched.terminalFd : -1; }

bool isKeyboardTerminal(int fd) {
  if (!::isatty(fd)) return false;
  if (watched.deviceKnown && sameDevice(fd, watched.device)) return true;
  const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty < 0) return false;
  struct stat st;
  const bool same = ::fstat(tty, &st) == 0 && sameDevice(fd, st.st_rdev);
  ::close(tty);
  return same;
}

void dropWatchedOperatorKeys() {
  if (KeyboardWatch* watch = watched.watch) watch->dropOperatorKeys();
}

bool breakWanted(bool lookAtKeyboard) {
  if (detail::attentionRecord.breakNoted.load()) return true;
  KeyboardWatch* watch = watched.watch;
  if (!watch) return false;
  return watch->interruptKeyRead(lookAtKeyboard && takeKeysArrived());
}

}  // namespace zolf::host
