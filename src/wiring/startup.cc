#include "wiring/startup.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/line_editor.h"
#include "console/prompted_input.h"
#include "console/quiet_console.h"
#include "files/files.h"
#include "ports/process.h"
#include "ports/screen_model.h"
#include "program/main_sequence.h"
#include "program/variables.h"
#include "runtime/answer_reader.h"
#include "runtime/given_answers.h"
#include "runtime/memory_reserve.h"
#include "runtime/notices.h"
#include "runtime/report.h"
#include "runtime/runtime.h"
#include "shared/messages.h"
#include "shared/run_error.h"
#include "shared/string_store.h"

namespace zolf {
namespace {

/// A standard handle is redirected when it is a file, or a device that is
/// neither console input nor console output.
bool redirected(host::Dos& dos, uint16_t handle) {
  uint16_t info = 0;
  if (dos.deviceInfo(handle, &info) != host::doserr::kNone) return true;
  if (!(info & host::devinfo::kIsDevice)) return true;
  return !(info & (host::devinfo::kConsoleIn | host::devinfo::kConsoleOut));
}

// The answers of a run given its names, made out of line: the dialogue's run
// never makes them, and startUp stays small enough for the optimiser to take
// the main sequence into it, whose loop over the lines then reaches the run's
// objects where they stand (bench/run.py counts the instructions).
[[gnu::noinline]] Answers& givenNames(std::optional<GivenAnswers>& given, StringStore& store,
                                      const std::pair<std::string, std::string>& names) {
  return given.emplace(store, std::vector<std::string>{names.first, names.second});
}

}  // namespace

void testRedirection(host::Dos& dos, RunState& run) {
  run.stdoutRedirected = redirected(dos, host::kStdOut);
  run.stdinRedirected = redirected(dos, host::kStdIn);
}

int startUp(const Host& host, RunState& run, const RunOptions& options) {
  host::Dos& dos = host.dos;
  host::Keyboard& keyboard = host.keyboard;
  // The screen as the console and the console device CON both see it.
  host::ScreenModel screen(host.screen);
  console::Console console(dos, screen, run);
  console.setUp();
  // CON is the console: what is written to it is drawn on the same screen.
  if (host.screen.present()) dos.setConsoleScreen(&screen);
  StringStore store(variables::kCount);
  // A run given its names shows no dialogue: the lines the program prints
  // with no channel selected go nowhere, a copy saved to a device of the
  // console still goes through the console, the names are the answers, and
  // a fault is told on standard error. Only the objects of the run's own
  // form are made: a sanitized build checks an object's type at its first
  // call, its end included, and a run short of file handles at its end has
  // none left for the check.
  const bool dialogue = !options.names;
  std::optional<console::QuietConsole> quiet;
  files::TextConsole& filesConsole = dialogue ? static_cast<files::TextConsole&>(console) : quiet.emplace(console);
  files::Files files(dos, store, filesConsole, host.serialPorts, files::LineEnds{options.lfEndsLine});
  Runtime runtime(run, console, files, store, keyboard, host.loop,
                  dialogue ? Notices::onConsole(console) : Notices::onStandardError(dos));
  console::LineEditor editor(console);
  console::PromptedInput input(console, store, run);
  std::optional<AnswerReader> answers;
  std::optional<GivenAnswers> given;
  Answers* chosen = nullptr;
  if (dialogue)
    chosen = &answers.emplace(runtime, input, editor, keyboard, dos, run);
  else
    chosen = &givenNames(given, store, *options.names);
  MainSequence sequence(runtime, console, *chosen, files, store);
  const int code = runtime.run([&] { sequence.run(); });
  // CON drew on the console's screen, which ends here.
  dos.setConsoleScreen(nullptr);
  return code;
}

bool OutOfMemoryReport::prepare() {
  if (!takeMemoryReserve()) {
    // Not even the reserve: the report is written from the message table
    // as it stands, as nothing can be allocated, and no error thrown.
    if (onStandardError_) {
      for (std::string_view piece : {host::kStandardErrorPrefix, messageText(err::kFatalOutOfMemory), std::string_view("\n")})
        send(piece);
    } else {
      for (std::string_view piece : {std::string_view("\r\n"), messageText(err::kFatalOutOfMemory), std::string_view("\r\n")})
        send(piece);
    }
    return false;
  }
  // Made first, while there is room: what a run that cannot even set itself
  // up for lack of memory reports.
  report_ = onStandardError_ ? std::string(host::kStandardErrorPrefix) + reportLine(err::kFatalOutOfMemory, 0) + "\n"
                             : reportBytes(err::kFatalOutOfMemory, 0);
  return true;
}

int OutOfMemoryReport::write() {
  releaseMemoryReserve();
  send(report_);
  return kErrorExitCode;
}

void OutOfMemoryReport::send(std::string_view bytes) const {
  if (onStandardError_)
    host::writeStandardError(loop_, bytes);
  else
    host::writeStandardOutput(loop_, bytes);
}

}  // namespace zolf
