#pragma once
/// The signals of the run. The interrupt signal is the operator's break key
/// from outside: it notes a break and ends a wait of the file services, so
/// that the break is taken at once (a call that delivers bytes without
/// waiting is not cut short). The termination signals (SIGTERM, SIGHUP,
/// SIGQUIT, and every other signal whose default would end the process
/// without a word: SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
/// SIGPWR) ask for an orderly end: they note the request and end any blocked
/// call, so that the main flow closes its files with their output written,
/// gives the terminal back and then ends by the same signal. A second
/// termination signal while the first is being acted on ends the process at
/// once (the terminal and the serial lines are still put back). Every
/// handler also wakes a waiting keyboard through a pipe. SIGPIPE is ignored:
/// a write to a reader that went away fails like any other write.
///
/// The keyboard is watched the same way: the terminal it reads raises SIGIO
/// when keys arrive, which only notes that there is something to look at.
/// attentionWanted() is the cheap test that a read or a wait of the file
/// services makes before it goes on: a termination request, a break noted by
/// the interrupt signal, or the break key read from the terminal.

#include <sys/types.h>

#include <cstddef>

#include <atomic>

namespace zolf::host {

namespace detail {
extern std::atomic<unsigned> signalsNoted;
}

/// Installs the handlers (leaving alone a signal that was ignored at start).
void installRunSignals();

/// The termination signal received, or 0.
int terminationSignal();

/// How many times a signal of the run (or a test hook) has noted a break or
/// a termination request so far. A handler notes its flag before it counts,
/// so a caller that sees the count unchanged since its last look at the
/// flags has nothing new to take: a check of one word.
inline unsigned signalsNoted() { return detail::signalsNoted.load(); }

/// Notes a break as the interrupt signal does. Async-signal-safe.
void noteBreakFromSignal();
/// Takes a break noted by the interrupt signal (true once per signal).
bool takeBreakFromSignal();
/// Whether a break noted by the interrupt signal waits to be taken.
bool breakFromSignalPending();
/// Drops a break noted by the interrupt signal without acting on it.
inline void dropBreakFromSignal() { (void)takeBreakFromSignal(); }

/// The keyboard as the waits see it: pumpForBreak() reads what the terminal
/// has without blocking (keys go into the type-ahead, the operator keys are
/// noted), breakNoted() says whether a break key was read and not yet taken.
class KeyboardWatch {
 public:
  virtual void pumpForBreak() = 0;
  virtual bool breakNoted() const = 0;

 protected:
  ~KeyboardWatch() = default;
};

/// Watches the keyboard that reads terminalFd: keys arriving there raise
/// SIGIO (on a description of the terminal of its own, so the shell's is
/// left alone). nullptr stops the watch.
void watchKeyboard(int terminalFd, KeyboardWatch* watch);
/// Whether fd is the terminal the keyboard reads (or the controlling
/// terminal): reading it must not pump the keyboard.
bool isKeyboardTerminal(int fd);

/// A break is wanted: noted by the interrupt signal, or the break key has
/// been read from the terminal (lookAtKeyboard: the keyboard is read if keys
/// have come since the last look).
bool breakWanted(bool lookAtKeyboard = true);
/// A termination request, a wanted break, or a break already taken (the run
/// is on its way out): what ends a read or a wait, and what keeps any from
/// starting.
bool attentionWanted(bool lookAtKeyboard = true);

/// The run is on its way out by a termination request or a break it has
/// taken: nothing waits any more, and output goes only as far as it is taken
/// at once.
bool runEnding();

/// Waits in the kernel until fd is ready for events (POLLIN or POLLOUT; a
/// hang-up or an error counts as ready, the call that follows tells), or
/// until attentionWanted(). True when fd is ready.
bool waitReady(int fd, short events, bool lookAtKeyboard = true);

/// Opens path like open(2), but an open that waits (a FIFO without its other
/// side) ends on a break or a termination request: -1 with errno EINTR.
int openEndingOnBreak(const char* path, int flags, mode_t mode);

/// Writes like write(2), but a write that waits (a full pipe shared with
/// others) ends on a break or a termination request: -1 with errno EINTR
/// when nothing was written.
long writeEndingOnBreak(int fd, const void* bytes, size_t size, bool lookAtKeyboard = true);

/// Writes what fd takes now, without waiting: a small piece when it shows
/// room (a blocked write is still ended by the signals), else -1 with errno
/// EINTR. For the end of the run, when nothing may wait.
long writeWithoutWaiting(int fd, const void* bytes, size_t size);

/// Waits for a child to end, or until attentionWanted(). True with its
/// status when it ended; false (the child left running) otherwise. Once the
/// run has taken a break (noteBreakTaken) it does not wait at all: the break
/// that ends the run also ends every wait for a command at the closes.
bool waitChildEndingOnBreak(pid_t child, int* status);

/// The run has taken a break and is on its way out.
void noteBreakTaken();
bool breakTaken();

/// Notes that a call was ended by a break or a termination request (the
/// interrupted fault of errno_table.h); takeCallCut() takes the note, so that
/// the run tells such a failure from an error to report.
void noteCallCut();
bool takeCallCut();

/// The read end of the wake pipe: readable after a handler ran. -1 before
/// installRunSignals(). drainWakes() empties it; call it before looking at
/// the flags, then wait on the pipe with whatever else is awaited.
int wakeFd();
void drainWakes();
/// Wakes a waiting keyboard through the pipe, for handlers of other signals.
/// Async-signal-safe.
void wakeFromSignal();

/// A setting the run changed on a device (the terminal's modes, a serial
/// line's settings) put back at once, for the roads out that cannot unwind:
/// async-signal-safe and idempotent. The room that changes the setting adds
/// its restore before the first change; endBySignal() and a second
/// termination signal run every restore added, in the order added.
using ImmediateRestore = void (*)();
/// Adds a restore (once: adding it again does nothing); at most four.
void addImmediateRestore(ImmediateRestore restore);

/// Ends the process by the termination signal: runs the immediate restores
/// (the terminal given back, the serial lines put back), puts the default
/// action back and raises the signal.
[[noreturn]] void endBySignal(int signal);

/// Test hooks: note a request as the handlers do, and forget it again (with
/// a break the run took).
void noteTermination(int signal);
void clearTermination();

}  // namespace zolf::host
