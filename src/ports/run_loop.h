#pragma once
/// The run loop: the one place where the run blocks, an object (RunLoop)
/// that main.cpp builds and hands down to whatever waits. Every wait of the
/// host (keys and the terminal's answers, room on the terminal or a pipe, a
/// FIFO's other side, a child's end, a deadline) is a call of its waitFor() with the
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
/// answer of the terminal. The loop holds that output and the watched
/// keyboard; nothing else of it is kept beside the attention (attention.h).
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

/// The keyboard as the waits see it: interruptKeyRead() says whether the
/// break key was read and not yet taken, after reading, when readFirst, what
/// the terminal has without blocking (keys go into the type-ahead, the
/// operator keys are noted); dropOperatorKeys() drops the operator keys
/// noted (the run took its break).
class KeyboardWatch {
 public:
  virtual bool interruptKeyRead(bool readFirst) = 0;
  virtual void dropOperatorKeys() = 0;

 protected:
  ~KeyboardWatch() = default;
};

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

/// The run loop of one run: main.cpp (or a test) builds it and hands it
/// down by reference to everything that waits. It holds what the waits see
/// besides the attention: the display's held output, and the watched
/// keyboard with the terminal it reads. Not copied: the terminal's watch and
/// the display point at it.
class RunLoop {
 public:
  RunLoop() = default;
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  /// The display's output that every wait of the main flow sends before it
  /// blocks (none: null). It must stay until it is replaced.
  void sendBeforeEveryWait(HeldOutput* output) { heldOutput_ = output; }

  /// Waits until one of `watches` is ready (as many as given), the deadline
  /// passes, done() holds or the policy ends it. done() and then the policy
  /// are looked at first (a wait that is not to start ends without blocking)
  /// and again after every signal of the run; the descriptors are looked at
  /// before the deadline, so a ready one wins over a deadline that has passed.
  Woken waitFor(std::span<Watch> watches, Deadline deadline, Ends ends, FunctionRef<bool()> done = {});
  /// The same for one descriptor.
  Woken waitFor(Watch& watch, Deadline deadline, Ends ends, FunctionRef<bool()> done = {}) {
    return waitFor(std::span<Watch>(&watch, 1), deadline, ends, done);
  }
  /// Waits for nothing but the deadline, done() or the policy.
  Woken waitUntil(Deadline deadline, Ends ends, FunctionRef<bool()> done = {}) {
    return waitFor(std::span<Watch>(), deadline, ends, done);
  }

  /// Waits as waitFor() does, but as a wait made inside a signal
  /// handler (or on an exit path that cannot unwind) must: it leaves the wake
  /// pipe alone, as draining it there could take the wake of a wait of the
  /// main flow that the handler interrupted (the signal itself ends such a
  /// wait, EINTR, and the policy is looked at again), and it sends no held
  /// output and reads no keyboard: a policy of the break looks at the noted
  /// break only.
  static Woken waitLeftAlone(std::span<Watch> watches, Deadline deadline, Ends ends);
  /// The policy as such a wait looks at it.
  static Woken attentionLeftAlone(Ends ends);

  /// Whether the attention now ends a wait of policy `ends`: kTermination or
  /// kBreak, or kReady when it does not.
  Woken attentionEnds(Ends ends);
  /// Whether a wait of policy `ends` would end at once: the look that keeps a
  /// read, a write or a wait from starting (kBreakOrKeys and kBreak: a
  /// termination request, a wanted break, or a break already taken, the run
  /// ending).
  bool endsNow(Ends ends);

  /// A break is wanted: noted (attention.h), or the break key has been read
  /// from the watched keyboard (lookAtKeyboard: the keyboard is read if keys
  /// have come since the last look).
  bool breakWanted(bool lookAtKeyboard = true);
  /// The run takes its break and is ending: from now on nothing waits.
  /// Every note of the break still waiting to be taken goes with it (the
  /// noted one, and the operator keys the watched keyboard has read).
  void takeBreak();

  // The keyboard watched while the program waits elsewhere (a file, a
  // device, a printer command), so that the break key ends the wait: the
  // terminal it reads raises the keys' signal when keys arrive, and
  // breakWanted() then reads them (keyboard_watch.cc).

  /// Watches the keyboard that reads terminalFd: keys arriving there raise
  /// the keys' signal (on a new open file description of the terminal, so
  /// the shell's is left alone). nullptr stops the watch.
  void watchKeyboard(int terminalFd, KeyboardWatch* watch);
  /// The terminal the watched keyboard reads when its keys raise no signal
  /// (no new open file description could be made, as on a terminal
  /// closed to the user who runs the program), else -1: a wait that looks at
  /// the keyboard watches it for keys itself, and notes them with
  /// noteKeysArrived() (attention.h).
  int keyboardWithoutSignal() const { return watch_ && keysFd_ < 0 ? terminalFd_ : -1; }
  /// Whether fd is the terminal the keyboard reads (or the controlling
  /// terminal): reading it must not pump the keyboard.
  bool isKeyboardTerminal(int fd) const;

 private:
  // What the display holds goes out before a wait of the main flow blocks.
  void sendHeldOutput();
  // A termination request, a wanted break, or a break already taken: the
  // look of the policies kBreakOrKeys (lookAtKeyboard) and kBreak.
  bool attentionWanted(bool lookAtKeyboard);
  // The terminal the watched keyboard reads, for every wait to see it hang
  // up; -1 without a keyboard, or once its going away is noted.
  int terminalToWatchForHangUp() const;
  // The one wait: of the main flow in `loop`, or left alone (null).
  static Woken waitIn(RunLoop* loop, std::span<Watch> watches, Deadline deadline, Ends ends,
                      FunctionRef<bool()> done);

  HeldOutput* heldOutput_ = nullptr;
  bool sendingHeld_ = false;  ///< the waits of the send itself send nothing
  KeyboardWatch* watch_ = nullptr;
  int keysFd_ = -1;            ///< the open file description whose keys raise the signal, or -1
  int terminalFd_ = -1;        ///< the terminal the keyboard reads, or -1
  uint64_t device_ = 0;        ///< its device, when deviceKnown_
  bool deviceKnown_ = false;
};

}  // namespace zolf::host
