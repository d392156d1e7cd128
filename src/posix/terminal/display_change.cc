#include "posix/terminal/display_change.h"

#include <cerrno>
#include <csignal>

#include "posix/signal_action.h"

namespace zolf::host {
namespace {

void onWindowChange(int) {
  const int savedErrno = errno;
  noteDisplayChange();
  errno = savedErrno;
}

}  // namespace

// A read or write under way goes on: the new size is taken at the next output.
void installWindowChangeSignal() { setSignalAction(SIGWINCH, onWindowChange, SA_RESTART); }

}  // namespace zolf::host
