#pragma once
/// The frame around the main sequence: the statement check, the three exit
/// paths (the end step, a break, a raised error with its report), the
/// closing of all channels and the hand-back of what the run took over.

#include <cstdint>
#include <new>
#include <optional>

#include "console/console.h"
#include "files/files.h"
#include "ports/attention.h"
#include "ports/keyboard.h"
#include "ports/run_loop.h"
#include "runtime/keyboard_monitor.h"
#include "runtime/memory_reserve.h"
#include "runtime/notices.h"
#include "shared/run_error.h"
#include "shared/run_state.h"
#include "shared/string_store.h"

namespace zolf {

/// Thrown to leave the main sequence by the end step or a break.
struct RunEnded {};

/// Thrown when a termination signal asks the run to end: the channels are
/// closed with their output written, nothing is shown, and the process then
/// ends by the signal (host::terminationSignal() names it).
struct TerminationRequested {};

class Runtime {
 public:
  /// notices tells the operator how the run ended; without them, the report
  /// and the break's message are shown through the console. The break is
  /// taken, and the closing prompt pauses, in `loop`.
  Runtime(RunState& run, console::Console& console, files::Files& files, StringStore& store, host::Keyboard& keyboard,
          host::RunLoop& loop, std::optional<Notices> notices = std::nullopt);

  /// Runs body (the main sequence) and ends the run by whichever exit path
  /// it takes; gives the return code. After a termination request, also one
  /// that came as the run was ending, host::terminationSignal() names the
  /// signal, by which the caller ends.
  template <typename Body>
  int run(Body&& body);

  /// Before each statement: what it wrote to redirected standard output sent,
  /// the keyboard poll, then a pending break. With nothing gathered, no
  /// keyboard to poll and no signal noted since the last look, that is two
  /// comparisons.
  void statementCheck() {
    // What the statement before wrote to redirected standard output is on its
    // way first: a break while it waits for a slow reader is taken here, and
    // not after the last statement, where the run would look delivered.
    console_.flushStdoutIfPending();
    if (host::attentionChanges() == quietSignals_) return;
    fullStatementCheck();
  }
  /// The check before a statement when nothing is gathered for standard
  /// output, which is so in the loops of the copy: a check sends what is
  /// gathered before it looks at the attention, and its keyboard poll writes
  /// nothing; testing a channel's end and reading a line write nothing to
  /// the console; a line written to the screen or the console is sent at its
  /// line end (and one without a channel at the console's). So only the
  /// attention is looked at: one load and a branch while none is pending.
  void statementCheckNothingGathered() {
    if (host::attentionChanges() == quietSignals_) return;
    fullStatementCheck();
  }
  [[noreturn]] void breakProgram();
  [[noreturn]] void endProgram();
  /// The end step of a body that returns after it: the run ends as by
  /// endProgram, with nothing thrown.
  void endStep() { run_.errorCode = 0; }
  /// The offset of the main-sequence call about to be made.
  void at(uint16_t offset) { run_.location = offset; }

 private:
  static int terminationRequested();
  /// Whether the break ended the failed call: it was cut short (the error
  /// says so) while a break is wanted (noted by the interrupt signal or read
  /// from the terminal but not yet taken by a statement check), or after the
  /// run took its break (the call dropped what it had left). An error met
  /// while a break waits is reported, and the break is taken at the next
  /// statement check.
  bool breakEndedCall(const RunError& error);
  /// The statement under way abandoned and its temporaries dropped.
  void abandonStatement();
  /// After the break is taken (host::RunLoop::takeBreak, once: from then on nothing
  /// waits, and the other operator keys noted with it go too): the
  /// type-ahead discarded and the break's message shown.
  void showBreak();
  void fullStatementCheck();
  /// The mark of the quick check: the signal count seen while the monitor is
  /// idle, otherwise a value that no count takes.
  void markQuiet() { quietSignals_ = monitor_.idle() ? signalsSeen_ : kNotQuiet; }
  void reportError(uint16_t code);
  int finishRun();
  int terminate();
  void closingPrompt();

  RunState& run_;
  console::Console& console_;
  files::Files& files_;
  StringStore& store_;
  host::Keyboard& keyboard_;
  host::RunLoop& loop_;
  KeyboardMonitor monitor_;
  Notices notices_;
  unsigned signalsSeen_ = 0;  ///< the signal count at the last full check
  /// Wider than the count, so that the value meaning "not quiet" is none.
  static constexpr uint64_t kNotQuiet = UINT64_MAX;
  static_assert(sizeof(unsigned) < sizeof(uint64_t));
  /// The count at which a check has nothing to do (see markQuiet).
  uint64_t quietSignals_ = kNotQuiet;
};

template <typename Body>
int Runtime::run(Body&& body) {
  run_.running = true;
  try {
    body();
  } catch (const RunEnded&) {
  } catch (const TerminationRequested&) {
  } catch (const RunError& e) {
    // A call ended by a termination signal or by the break fails: that is no
    // error to report, the run ends by that exit path instead.
    if (terminationRequested() == 0) {
      if (breakEndedCall(e)) {
        loop_.takeBreak();
        abandonStatement();
        showBreak();
      } else {
        reportError(e.code);
      }
    }
  } catch (const std::bad_alloc&) {
    // The reserve taken at start gives the report and the end the room
    // that the failed allocation did not find.
    releaseMemoryReserve();
    reportError(err::kOutOfMemory);
  }
  return finishRun();
}

}  // namespace zolf
