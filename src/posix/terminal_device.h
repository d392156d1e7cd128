#pragma once
/// The terminal itself: the one owner of every byte that goes to it or comes
/// from it. The keys are read here, the modes are set here, the screen's
/// output and the cursor queries are written here, and the keys handed back
/// at the end go into its input queue from here; nothing else of the
/// screen, the keyboard, raw mode or the file services reads or writes a
/// terminal's descriptors (a serial line apart, which is the serial port's
/// even where a terminal stands behind it). The run's terminal has one device, living from
/// the opening of the terminal to the end of the run, after its hand-back; a
/// file handle that is a terminal (CON when the console has no screen, a
/// terminal named by its path, a standard handle left to the terminal) is
/// written through a device of its own over the handle's descriptor (tests
/// make their own, over a pipe or a pseudo-terminal).
///
/// Its waits are the run loop's (run_loop.h): for keys, and for room on the
/// screen. The calls marked async-signal-safe are the ones the restore from a
/// signal handler makes.

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "ports/run_loop.h"
#include "posix/signal_waits.h"

namespace zolf::host {

class TerminalDevice {
 public:
  /// keysFd is read for the keys, screenFd written for the screen; either
  /// may be -1 (no keys, or no screen).
  TerminalDevice(RunLoop& loop, int keysFd, int screenFd) : loop_(loop), keysFd_(keysFd), screenFd_(screenFd) {}
  ~TerminalDevice();
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  /// The run loop its waits are made in.
  RunLoop& loop() const { return loop_; }
  int keysFd() const { return keysFd_; }
  int screenFd() const { return screenFd_; }

  // The keys.

  /// Appends to *bytes every byte that is there now, without waiting. False
  /// once the terminal has hung up (the end of its input, or an error).
  bool takeWaiting(std::string* bytes);
  /// Waits until keys come (or the terminal hangs up), the deadline passes,
  /// done() holds or the policy ends the wait; hungUp: wait for the rest
  /// alone.
  Woken awaitKeys(bool hungUp, Deadline deadline, Ends ends, FunctionRef<bool()> done = {}) {
    Watch keys{hungUp ? -1 : keysFd_, Watch::kReadable};
    return loop_.waitFor(keys, deadline, ends, done);
  }
  /// How many bytes wait in the terminal's input queue.
  size_t inputQueued() const;
  /// Puts bytes into the terminal's input queue as if typed again, in their
  /// order; stops at the first the kernel refuses.
  void typeAgain(std::string_view bytes);

  // The modes (of the keys' side). Async-signal-safe.

  bool modes(termios* modes) const;
  bool setModes(const termios& modes);
  /// The output modes of the screen's side.
  bool screenModes(termios* modes) const;
  /// The window's size in columns and rows, as the kernel knows it (asked
  /// of the screen's side, else of the keys'); false when it does not.
  bool windowSize(int* columns, int* rows) const;
  /// The process group in the terminal's foreground (of the keys' side), or
  /// -1.
  pid_t foregroundGroup() const;

  // The screen.

  /// Writes bytes to the screen, waiting for room until the deadline or the
  /// policy ends the wait; gives how many went. When fewer than all, errno
  /// says why: EINTR when the policy ended the wait, EAGAIN when the deadline passed, else the
  /// error of the write. Where the terminal has no new non-blocking open
  /// file description, the write goes through the shared one,
  /// and a write that waits is ended by the run's attention (a break, also
  /// one typed on a keyboard that raises no signal; a termination request)
  /// or, with a deadline, by the deadline.
  size_t write(std::string_view bytes, Deadline deadline, Ends ends);
  /// Writes a fixed sequence (a restore's) at once, waiting for no one once
  /// termination is asked for. Async-signal-safe.
  void writeNow(const char* text);

  // The restore: what the run changed on the terminal, kept here so that the
  // hand-back and the exit paths that cannot unwind (device_restores.h) put
  // back the same thing. Async-signal-safe.

  /// Keeps the modes to put back, and whether the restore sends the escape
  /// sequences that undo what the screen set.
  void keepForRestore(const termios& saved, bool sequences);
  /// The modes the terminal had before raw mode.
  const termios& modesBeforeRawMode() const { return restore_.saved; }
  /// What the screen set that a restore undoes; forgetScreenMarks() forgets
  /// both (the terminal was put back without its sequences).
  void noteScrollRegion(bool set) { restore_.regionSet.store(set); }
  void noteCursorStyleChanged() { restore_.styleChanged.store(true); }
  void forgetScreenMarks();
  /// Whether raw mode is in force; rawModeEnds() gives whether it was, and
  /// it is not any more.
  void noteRawModeInForce() { restore_.rawInForce.store(true); }
  bool rawModeInForce() const { return restore_.rawInForce.load(); }
  bool rawModeEnds() { return restore_.rawInForce.exchange(false); }
  /// The escape sequences (terminal_resets.h) where the restore sends them,
  /// and the modes before raw mode, now.
  void putBack();

 private:
  /// The non-blocking open file description of the screen's terminal, chosen
  /// at the first write; -1 where there is none.
  int ownDescription();
  size_t writeShared(std::string_view bytes, Deadline deadline);

  struct Restore {
    termios saved{};
    bool sequences = false;  ///< the restore sends its escape sequences
    std::atomic<bool> rawInForce{false};
    std::atomic<bool> regionSet{false};     ///< a scroll region is set
    std::atomic<bool> styleChanged{false};  ///< the cursor style is not the default
  };

  RunLoop& loop_;
  int keysFd_;
  int screenFd_;
  SharedOutput output_;  ///< how the screen is written, chosen at the first write
  Restore restore_;
};

}  // namespace zolf::host

