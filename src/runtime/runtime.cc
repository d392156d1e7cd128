#include "runtime/runtime.h"

#include <chrono>

#include "ports/attention.h"
#include "shared/messages.h"
#include "shared/run_error.h"

namespace zolf {
namespace {

/// How long the closing prompt lets keys still held down settle.
constexpr std::chrono::milliseconds kSettleTime{100};

}  // namespace

Runtime::Runtime(RunState& run, console::Console& console, files::Files& files, StringStore& store,
                 host::Keyboard& keyboard, host::RunLoop& loop, std::optional<Notices> notices)
    : run_(run),
      console_(console),
      files_(files),
      store_(store),
      keyboard_(keyboard),
      loop_(loop),
      monitor_(keyboard, run),
      notices_(notices.value_or(Notices::onConsole(console))) {}

int Runtime::terminationRequested() { return host::terminationSignal(); }

void Runtime::fullStatementCheck() {
  // Counted before the flags are looked at: a signal noted from here on
  // makes the next check a full one.
  signalsSeen_ = host::attentionChanges();
  markQuiet();
  const bool breakPending = monitor_.pollKeyboardEvents();
  markQuiet();
  if (terminationRequested()) throw TerminationRequested{};
  if (breakPending) breakProgram();
}

void Runtime::breakProgram() {
  loop_.takeBreak();
  showBreak();
  throw RunEnded{};
}

bool Runtime::breakEndedCall(const RunError& error) {
  if (!error.cut) return false;
  return host::attention().breakTaken || loop_.breakWanted();
}

void Runtime::showBreak() {
  keyboard_.discardTypeAhead();
  run_.errorCode = msg::kBreak;
  // Redirected standard output that does not take the message in the time
  // the exit path gives it, or a run that shows none: the caller must not
  // take the run for a delivered copy, so the process ends by the interrupt
  // signal once all is put back.
  if (!notices_.showBreak()) host::noteLastWordsLost();
  console_.flush();
}

void Runtime::endProgram() {
  endStep();
  throw RunEnded{};
}

void Runtime::abandonStatement() {
  files_.abandonStatement();
  store_.releaseTemporaries();
}

void Runtime::reportError(uint16_t code) {
  run_.errorCode = code;
  abandonStatement();
  run_.exitCode = kErrorExitCode;
  notices_.report(code, run_.location);
}

int Runtime::finishRun() {
  // Output still held for a file is written before it is closed; a failure
  // there is reported in its turn, below the first report.
  while (run_.running) {
    try {
      files_.closeAllChannels();
      break;
    } catch (const RunError& e) {
      // A close whose wait a further break or a termination request ended
      // is given up without a report; the other channels are still closed,
      // with the break taken (nothing waits any more).
      if (terminationRequested() == 0) {
        if (!breakEndedCall(e))
          reportError(e.code);
        else if (!host::attention().breakTaken)
          loop_.takeBreak();
      }
    }
  }
  return terminate();
}

void Runtime::closingPrompt() {
  // A short pause, so that a key still held down is not taken as the answer;
  // keys and operator keys typed before the prompt do not answer it either.
  // What the run showed last (the report, "*Break*") is on the screen during
  // the pause, as before every wait; the prompt shows once the keys are
  // gone: every key pressed after it was seen answers it. A termination
  // request ends the pause at once.
  host::pauseUnlessTerminated(loop_, kSettleTime);
  keyboard_.discardTypeAhead();
  keyboard_.setMonitorPaused(false);
  keyboard_.takeOperatorEvents(true);
  (void)host::takeNotedBreak();
  console_.directOut("\r\n");
  console_.directOut(messageText(msg::kHitAnyKey));
  console_.flush();
  (void)console_.takeResumed();
  // Every key ends the wait, Ctrl+C included, and so does the interrupt
  // signal; a termination request ends it too. The pause key is swallowed
  // by the keyboard monitor, which is still watching, and the prompt waits on.
  // A prompt that the terminal did not take (it takes nothing, and was given
  // up) waits for no key: nobody has seen it.
  keyboard_.setEditorReading(true);
  while (keyboard_.present() && terminationRequested() == 0 && !console_.outputDropped()) {
    if (keyboard_.keyWaiting()) {
      keyboard_.readKey();
      break;
    }
    const host::OperatorEvents events = keyboard_.takeOperatorEvents(true);
    if (events.breakKey || events.printerKey) break;
    if (host::takeNotedBreak()) break;
    keyboard_.waitForInput();
    // Stopped and continued meanwhile: the shell has had the terminal, so
    // the prompt says again, on a row of its own, what it waits for.
    console_.followDisplay();
    if (console_.takeResumed()) {
      if (console_.state().column != 1) console_.directOut("\r\n");
      console_.directOut(messageText(msg::kHitAnyKey));
      console_.flush();
    }
  }
  keyboard_.setEditorReading(false);
  keyboard_.discardTypeAhead();
  console_.directOut("\r\n");
}

int Runtime::terminate() {
  const bool prompted = !codes::isFatal(run_.errorCode) && run_.errorCode != 0 && !run_.stdinRedirected &&
                        !run_.stdoutRedirected && terminationRequested() == 0;
  if (prompted) closingPrompt();
  // What the run opened beside the channels: the printer of printer echo.
  console_.closePrinter();
  // Keys typed during the run and never read are the shell's, as under any
  // program: what the terminal still holds is read behind them first, in raw
  // mode, so that they go back in the order typed once the terminal is back.
  // The closing prompt has discarded them.
  if (!prompted) (void)keyboard_.keyWaiting();
  // A change of the display is followed, and an answer the terminal still
  // owes to a query is waited for a short while, in raw mode yet: an answer
  // is never a key, and none is left for the shell to read.
  console_.followDisplay();
  keyboard_.awaitOwedAnswer();
  // The terminal is given back on every exit path, fatal conditions included.
  // After the closing prompt the type-ahead holds only what the wait for an
  // answer read.
  console_.handBack();
  keyboard_.giveBackTypeAhead();
  run_.running = false;
  return run_.exitCode;
}

}  // namespace zolf
