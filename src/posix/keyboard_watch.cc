// The run loop's keyboard watch, and the break as the attention and the
// watched keyboard note it (run_loop.h, attention.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ports/attention.h"
#include "ports/run_loop.h"
#include "posix/own_description.h"
#include "posix/signal_handlers.h"

namespace zolf::host {
namespace {

// Compares st_rdev, the device a node stands for, so different paths to one terminal match.
bool sameDevice(int fd, dev_t device) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device;
}

}  // namespace

// terminalFd is kept, not duplicated, so it must stay open while the watch lasts.
void RunLoop::watchKeyboard(int terminalFd, KeyboardWatch* watch) {
  if (keysFd_ >= 0) ::close(keysFd_);
  watch_ = nullptr;
  keysFd_ = -1;
  terminalFd_ = -1;
  device_ = 0;
  deviceKnown_ = false;
  if (!watch) return;
  watch_ = watch;
  terminalFd_ = terminalFd;
  struct stat st;
  if (::fstat(terminalFd, &st) == 0 && S_ISCHR(st.st_mode)) {
    device_ = st.st_rdev;
    deviceKnown_ = true;
  }
  int keysFd = openOwnDescription(terminalFd, O_RDONLY | O_NONBLOCK);
  // The signal is chosen before O_ASYNC is switched on, as input arriving with none chosen would
  // raise SIGIO, whose default action ends the process.
  if (keysFd >= 0 &&
      (::fcntl(keysFd, F_SETSIG, kKeysSignal) != 0 || ::fcntl(keysFd, F_SETFL, O_ASYNC | O_NONBLOCK) != 0 ||
       ::fcntl(keysFd, F_SETOWN, ::getpid()) != 0)) {
    ::close(keysFd);
    keysFd = -1;
  }
  keysFd_ = keysFd;
  noteKeysArrived();  // look once: keys may be there already
}

// Poll skips a descriptor of -1; a hung-up terminal left in the set would end every poll at once.
int RunLoop::terminalToWatchForHangUp() const { return watch_ && !attention().terminalGone ? terminalFd_ : -1; }

bool RunLoop::isKeyboardTerminal(int fd) const {
  if (!::isatty(fd)) return false;
  if (deviceKnown_ && sameDevice(fd, static_cast<dev_t>(device_))) return true;
  const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty < 0) return false;
  struct stat st;
  const bool same = ::fstat(tty, &st) == 0 && sameDevice(fd, st.st_rdev);
  ::close(tty);
  return same;
}

void RunLoop::takeBreak() {
  // Set before the note is dropped, so that attentionWanted() finds one of the two at each moment.
  detail::attentionRecord.breakTaken.store(true);
  (void)takeNotedBreak();
  if (watch_) watch_->dropOperatorKeys();
}

bool RunLoop::breakWanted(bool lookAtKeyboard) {
  if (detail::attentionRecord.breakNoted.load()) return true;
  KeyboardWatch* watch = watch_;
  if (!watch) return false;
  // Without lookAtKeyboard the && does not call takeKeysArrived(), so the arrival stays noted for
  // a later look that may read.
  return watch->interruptKeyRead(lookAtKeyboard && takeKeysArrived());
}

}  // namespace zolf::host
