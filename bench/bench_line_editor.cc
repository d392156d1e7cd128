// A paste of 255 characters into the line editor, then Enter: from the
// keyboard with every key already waiting (drawn on a screen that keeps the
// cells), and from redirected standard input, one byte per read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/line_editor.h"
#include "console/prompted_input.h"
#include "files/files.h"
#include "ports/ascii.h"
#include "ports/keyboard.h"
#include "ports/scan_codes.h"
#include "ports/screen.h"
#include "runtime/answer_reader.h"
#include "runtime/runtime.h"
#include "shared/run_state.h"
#include "shared/string_store.h"
#include "testing/fake_dos.h"
#include "testing/fake_keyboard.h"
#include "testing/fake_screen.h"
#include "testing/fake_serial_port.h"
#include "testing/test_run_loop.h"

namespace {

using namespace zolf;

/// Nothing here is stored into a variable of the store.
constexpr Owner kNoVariables = 0;

// The editor fed by the run-time's answer loop, as the program reads an
// answer.
struct Answers {
  Answers(host::Dos& dos, host::Screen& screen, host::Keyboard& keyboard, RunState& run)
      : model(screen),
        console(dos, model, run),
        files(dos, store, console, host::noSerialPorts()),
        runtime(run, console, files, store, keyboard, loop),
        editor(console),
        input(console, store, run),
        reader(runtime, input, editor, keyboard, dos, run) {
    console.setUp();
  }
  host::ScreenModel model;
  console::Console console;
  StringStore store{kNoVariables};
  files::Files files;
  host::TestRunLoop loop;
  Runtime runtime;
  console::LineEditor editor;
  console::PromptedInput input;
  AnswerReader reader;
};

const std::string kPaste = [] {
  std::string s;
  for (int i = 0; i < 255; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}();

void BM_PasteFromTheKeyboard(benchmark::State& state) {
  host::FakeDos dos;
  host::FakeScreen screen;  // keeps its cells, as the terminal screen does
  RunState run;
  host::FakeKeyboard keyboard;  // the whole paste in the type-ahead
  for (char c : kPaste) keyboard.keys.push_back({static_cast<uint8_t>(c), 0});
  keyboard.keys.push_back({ascii::kCr, host::scan::kEnter});  // Enter
  Answers answers(dos, screen, keyboard, run);
  for (auto _ : state) {
    keyboard.next = 0;
    const std::string line = answers.reader.readAnswer({});
    if (line.size() != 255) state.SkipWithError("paste not taken whole");
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_PasteFromTheKeyboard)->Unit(benchmark::kMicrosecond);

void BM_PasteFromRedirectedInput(benchmark::State& state) {
  // Standard input reads a file, one byte per read; standard output is no
  // handle, so what is written to it goes nowhere.
  host::FakeDos dos;
  dos.setRecording(false);
  dos.addFile("C:\\PASTE.TXT", kPaste + "\r");
  dos.attach(host::kStdIn, "C:\\PASTE.TXT");
  host::NullScreen screen;
  RunState run;
  run.stdinRedirected = true;
  run.stdoutRedirected = true;
  host::NullKeyboard keyboard;
  Answers answers(dos, screen, keyboard, run);
  for (auto _ : state) {
    uint32_t position = 0;
    dos.seek(host::kStdIn, 0, 0, &position);
    const std::string line = answers.reader.readAnswer({});
    if (line.size() != 255) state.SkipWithError("paste not taken whole");
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_PasteFromRedirectedInput)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
