#include "host/terminal/display_change.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include "host/signal_handlers.h"
#include "host/signal_action.h"

namespace zolf::host {
namespace {

std::atomic<unsigned> changes{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void onWindowChange(int) {
  const int savedErrno = errno;
  noteDisplayChange();
  errno = savedErrno;
}

}  // namespace

// A read or write under way goes on: the new size is taken at the next output.
void installWindowChangeSignal() { setSignalAction(SIGWINCH, onWindowChange, SA_RESTART); }

void noteDisplayChange() {
  changes.fetch_add(1);
  wakeFromSignal();
}

unsigned displayChanges() { return changes.load(); }

}  // namespace zolf::host
