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
// taken, an error report whose closing prompt the break then answers): the
// write that was cut says so (it took less, with EINTR), and from then on
// its final output waits only a short while.
FdSink::Reach FdSink::reachNow() const {
  if (reach_ == Reach::kUntilRoom && attention().runEnding()) return Reach::kBriefly;
  return reach_;
}

size_t FdSink::writeSome(std::string_view bytes) {
  const Reach reach = reachNow();
  if (reach == Reach::kNothingMore || bytes.empty()) return 0;
  if (reach == Reach::kUntilRoom) {
    // Until the run is ending, a break (also one read from the
    // watched keyboard) or a termination request ends the wait.
    const size_t taken = device_.write(bytes, Deadline::never(), Ends::kBreakOrKeys);
    if (taken < bytes.size())
      // Cut short: the rest may be sent again, briefly. Else the terminal
      // failed (it hung up): nothing more goes.
      reach_ = errno == EINTR ? Reach::kBriefly : Reach::kNothingMore;
    return taken;
  }
  // A termination request waits for nothing; after the break, a short while.
  const Deadline deadline = device_.loop().endsNow(Ends::kTermination) ? Deadline::now() : Deadline::after(kEndingWait);
  const size_t taken = device_.write(bytes, deadline, Ends::kTermination);
  if (taken < bytes.size()) reach_ = Reach::kNothingMore;
  return taken;
}

}  // namespace zolf::host
