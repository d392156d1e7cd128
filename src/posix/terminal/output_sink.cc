// The screen's bytes to the terminal, with the waits of a run and of its end
// (output_sink.h).
#include "posix/terminal/output_sink.h"

#include <cerrno>
#include <chrono>

#include "posix/signal_waits.h"

namespace zolf::host {
namespace {

// How long the final output of a run that is ending ("*Break*", the closing
// prompt, the hand-back) may wait, per flush, for a terminal to take them.
constexpr std::chrono::milliseconds kEndingWait{250};

}  // namespace

// A wait for the terminal that a break or a termination request cut short
// means the run is ending, whichever exit path it then takes (a break
// taken, an error report whose closing prompt the break then answers): from
// then on its final output waits only a short while.
bool FdSink::ending() const { return cut_ || attention().runEnding(); }

size_t FdSink::writeSome(std::string_view bytes) {
  if (givenUp_ || bytes.empty()) return 0;
  if (!ending()) {
    // Until the run is ending, a break (also one read from the
    // watched keyboard) or a termination request ends the wait.
    const size_t taken = device_.write(bytes, Deadline::never(), Ends::kBreakOrKeys);
    if (taken < bytes.size()) {
      if (errno == EINTR)
        cut_ = true;  // the rest may be sent again, briefly
      else
        givenUp_ = true;  // the terminal failed (it hung up): nothing more goes
    }
    return taken;
  }
  // A termination request waits for nothing; after the break, a short while.
  const Deadline deadline = terminationSignal() != 0 ? Deadline::now() : Deadline::after(kEndingWait);
  const size_t taken = device_.write(bytes, deadline, Ends::kTermination);
  if (taken < bytes.size()) givenUp_ = true;
  return taken;
}

}  // namespace zolf::host
