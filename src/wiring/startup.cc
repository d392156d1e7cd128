#include "wiring/startup.h"

#include <new>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/line_editor.h"
#include "console/prompted_input.h"
#include "files/files.h"
#include "host/process.h"
#include "host/screen_model.h"
#include "program/main_sequence.h"
#include "program/variables.h"
#include "runtime/answer_reader.h"
#include "runtime/memory_reserve.h"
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

}  // namespace

void testRedirection(host::Dos& dos, RunState& run) {
  run.stdoutRedirected = redirected(dos, host::kStdOut);
  run.stdinRedirected = redirected(dos, host::kStdIn);
}

int startUp(const Host& host, RunState& run) {
  host::Dos& dos = host.dos;
  host::Keyboard& keyboard = host.keyboard;
  // The screen as the console and the console device CON both see it.
  host::ScreenModel screen(host.screen);
  console::Console console(dos, screen, run);
  console.setUp();
  // CON is the console: what is written to it is drawn on the same screen.
  if (host.screen.present()) dos.setConsoleScreen(&screen);
  StringStore store(variables::kCount);
  files::Files files(dos, store, console, host.serialPorts);
  Runtime runtime(run, console, files, store, keyboard);
  console::LineEditor editor(console);
  console::PromptedInput input(console, store, run);
  AnswerReader answers(runtime, input, editor, keyboard, dos, run);
  MainSequence sequence(runtime, console, answers, files, store);
  const int code = runtime.run([&] { sequence.run(); });
  // CON drew on the console's screen, which ends here.
  dos.setConsoleScreen(nullptr);
  return code;
}

bool OutOfMemoryReport::prepare() {
  if (!takeMemoryReserve()) {
    // Not even the reserve: the report is written from the message table
    // as it stands, as nothing can be allocated, and no error thrown.
    for (std::string_view piece : {std::string_view("\r\n"), messageText(err::kFatalOutOfMemory), std::string_view("\r\n")})
      host::writeStandardOutput(piece);
    return false;
  }
  // Made first, while there is room: what a run that cannot even set itself
  // up for lack of memory reports.
  report_ = reportBytes(err::kFatalOutOfMemory, 0);
  return true;
}

int OutOfMemoryReport::write() {
  releaseMemoryReserve();
  host::writeStandardOutput(report_);
  return kErrorExitCode;
}

}  // namespace zolf
