// A paste of 255 characters into the line editor, then Enter: from the
// keyboard with every key already waiting (drawn on a screen that keeps the
// cells), and from redirected standard input, one byte per read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/line_editor.h"
#include "host/ascii.h"
#include "host/terminal/keyboard.h"
#include "host/terminal/scan_codes.h"
#include "host/terminal/screen.h"
#include "shared/run_state.h"
#include "testing/fake_dos.h"
#include "testing/fake_keyboard.h"
#include "testing/fake_screen.h"

namespace {

using namespace zolf;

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
  console::Console console(dos, screen, run);
  console.setUp();
  console::LineEditor editor(console, dos, keyboard, run, {[] {}, [] {}, nullptr});
  for (auto _ : state) {
    keyboard.next = 0;
    const std::string line = editor.editLine();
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
  console::Console console(dos, screen, run);
  console.setUp();
  console::LineEditor editor(console, dos, keyboard, run, {[] {}, [] {}, nullptr});
  for (auto _ : state) {
    uint32_t position = 0;
    dos.seek(host::kStdIn, 0, 0, &position);
    const std::string line = editor.editLine();
    if (line.size() != 255) state.SkipWithError("paste not taken whole");
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_PasteFromRedirectedInput)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
