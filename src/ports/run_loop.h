#pragma once
/// The run loop: the one place where the run blocks. Every wait of the host
/// (keys and the terminal's answers, room on the terminal or a pipe, a FIFO's
/// other side, a child's end, a deadline) is a call of waitFor() with the
/// descriptors it waits on, a deadline, the policy that names what else ends
/// it (Ends), and, for some, a condition of its own; it gives why it ended. The
/// run's signal handlers only note what came and write a byte to the wake
/// pipe (signal_handlers.h), which the loop watches beside the descriptors:
/// the pipe is drained before the policy is looked at, so a signal that
/// comes at any moment, also between that look and the wait, ends the wait, and no
/// timer has to stand for a signal that might have been missed. The loop
/// also watches the terminal the keyboard reads: its hang-up, which raises
/// no signal where the hang-up signal is ignored, asks for the orderly end
/// (noteTerminalGone, attention.h) and so ends every wait as it ends
/// the prompts.
///
/// Before it blocks, a wait of the main flow sends what the display holds
/// (HeldOutput), so that everything drawn is on the screen while the run
/// waits: for a key, in a pause, for a printer command, a FIFO or a late
/// answer of the terminal.
///
/// The stop of job control (the process stopped until it is continued) is
/// the one wait of its own (tty_mode.cc).

#include <chrono>
#include <cstdint>
#include <span>

#include "ports/function_ref.h"

namespace zolf::host {

using LoopClock = std::chrono::steady_clock;

/// When a wait gives up: never, or at a point of the steady clock.
class Deadline {
 public:
  static Deadline never() { return Deadline(LoopClock::time_point::max()); }
  static Deadline now() { return Deadline(LoopClock::now()); }
  static Deadline after(std::chrono::milliseconds wait) { return Deadline(LoopClock::now() + wait); }
  static Deadline at(LoopClock::time_point when) { return Deadline(when); }

  bool isNever() const { return at_ == LoopClock::time_point::max(); }
  bool passed() const { return !isNever() && LoopClock::now() >= at_; }
  /// The milliseconds left, rounded up; -1 for never.
  int msLeft() const;
  LoopClock::time_point when() const { return at_; }
  /// The earlier of the two.
  Deadline earlier(Deadline other) const { return other.at_ < at_ ? other : *this; }

 private:
  explicit Deadline(LoopClock::time_point at) : at_(at) {}
  LoopClock::time_point at_;
};

/// A descriptor a wait is for: the events wanted (kReadable, kWritable), and
/// after the wait the events it showed (a hang-up or an error shows as
/// kHungUp or kFailed, and counts as ready: the call that follows tells).
/// A negative fd is passed over.
struct Watch {
  static constexpr short kReadable = 0x001;  // POLLIN
  static constexpr short kWritable = 0x004;  // POLLOUT
  static constexpr short kFailed = 0x008;    // POLLERR
  static constexpr short kHungUp = 0x010;    // POLLHUP

  int fd = -1;
  short events = 0;
  short shown = 0;

  bool ready() const { return shown != 0; }
};

/// What the display holds and has not sent yet.
class HeldOutput {
 public:
  /// Sends it; a wait made meanwhile sends nothing more.
  virtual void sendHeld() = 0;

 protected:
  ~HeldOutput() = default;
};

/// The display's output that every wait of the main flow sends before it
/// blocks (none: null). It must stay until it is replaced.
void sendBeforeEveryWait(HeldOutput* output);

/// What may end a wait besides its descriptors, its deadline and its own
/// condition: its policy, from the narrowest on. The terminal hanging up
/// asks for the orderly end, a termination request (attention.h), so every
/// policy that a termination request ends also ends on a hang-up.
enum class Ends : uint8_t {
  kNothingElse,  ///< signals wake the wait, and it waits on
  kTermination,  ///< a termination request
  kNotedBreak,   ///< a termination request or a break noted (the keyboard's own waits)
  kBreak,        ///< a termination request, a break noted or taken, or the break key the
                 ///< watched keyboard has already read
  kBreakOrKeys,  ///< the same, the watched keyboard read for its break key when keys came
};

/// Why a wait ended.
enum class Woken : uint8_t {
  kReady,        ///< a watched descriptor is ready (see Watch::shown)
  kDone,         ///< the wait's own condition holds
  kDeadline,     ///< the deadline passed
  kTermination,  ///< the policy: a termination request (also a hang-up)
  kBreak,        ///< the policy: a break
};

/// Whether the run's attention ended the wait (its policy).
inline bool byAttention(Woken woken) { return woken == Woken::kTermination || woken == Woken::kBreak; }

/// Whether the attention now ends a wait of policy `ends`: kTermination or
/// kBreak, or kReady when it does not.
Woken attentionEnds(Ends ends);

/// Whether a wait of policy `ends` would end at once: the look that keeps a
/// read, a write or a wait from starting (kBreakOrKeys and kBreak: a
/// termination request, a wanted break, or a break already taken, the run
/// ending).
bool endsNow(Ends ends);

/// Whether a wait watches the wake pipe. A wait made inside a signal handler
/// leaves it alone: draining it there could take the wake of a wait of the
/// main flow that the handler interrupted; the signal itself ends such a
/// wait (EINTR), and the policy is looked at again.
enum class Wakes : uint8_t { kWatched, kLeftAlone };

/// Waits until one of `watches` is ready (as many as given), the deadline
/// passes, done() holds or the policy ends it. done() and then the policy
/// are looked at first (a wait that is not to start ends without blocking)
/// and again after every signal of the run; the descriptors are looked at
/// before the deadline, so a ready one wins over a deadline that has passed.
Woken waitFor(std::span<Watch> watches, Deadline deadline, Ends ends, FunctionRef<bool()> done = {},
              Wakes wakes = Wakes::kWatched);

/// The same for one descriptor.
inline Woken waitFor(Watch& watch, Deadline deadline, Ends ends, FunctionRef<bool()> done = {}) {
  return waitFor(std::span<Watch>(&watch, 1), deadline, ends, done);
}

/// Waits for nothing but the deadline, done() or the policy.
inline Woken waitUntil(Deadline deadline, Ends ends, FunctionRef<bool()> done = {}) {
  return waitFor(std::span<Watch>(), deadline, ends, done);
}

}  // namespace zolf::host
