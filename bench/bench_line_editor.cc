// A paste of 255 characters into the line editor, then Enter: from the
// keyboard with every key already waiting (drawn on a screen that keeps the
// cells), and from redirected standard input, one byte per read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/line_editor.h"
#include "host/dos.h"
#include "host/keyboard.h"
#include "host/screen.h"
#include "runtime/run_state.h"

namespace {

using namespace zolf;

const std::string kPaste = [] {
  std::string s;
  for (int i = 0; i < 255; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}();

/// Standard input served from memory; writes are dropped.
class PipeDos final : public host::Dos {
 public:
  std::string input;
  size_t at = 0;
  uint16_t open(const std::string&, host::OpenAccess, uint16_t*) override { return 2; }
  uint16_t create(const std::string&, uint16_t*) override { return 5; }
  uint16_t close(uint16_t) override { return 0; }
  uint16_t read(uint16_t, uint8_t* buffer, uint16_t size, uint16_t* got) override {
    const size_t n = std::min<size_t>(size, input.size() - at);
    std::memcpy(buffer, input.data() + at, n);
    at += n;
    *got = static_cast<uint16_t>(n);
    return 0;
  }
  uint16_t write(uint16_t, const uint8_t*, uint16_t size, uint16_t* put) override {
    *put = size;
    return 0;
  }
  uint16_t seek(uint16_t, uint8_t, int32_t, uint32_t*) override { return 6; }
  uint16_t deviceInfo(uint16_t, uint16_t*) override { return 6; }
  uint16_t setRawMode(uint16_t) override { return 6; }
  uint16_t isRemote(uint16_t, bool*) override { return 6; }
  host::DosFault lastFault() override { return {}; }
  void resetDisks() override {}
  uint8_t currentDrive() override { return 2; }
  uint16_t diskFreeSpace(uint8_t) override { return 0; }
  uint16_t currentDirectory(uint8_t, std::string*) override { return 0; }
};

/// A keyboard whose type-ahead holds the whole paste.
class PastedKeyboard final : public host::Keyboard {
 public:
  std::vector<host::KeyCode> keys;
  size_t next = 0;
  bool present() const override { return true; }
  bool keyWaiting() override { return next < keys.size(); }
  host::KeyCode readKey() override { return keys[next++]; }
  void waitForInput() override {}
  void discardTypeAhead() override { next = keys.size(); }
  host::OperatorEvents takeOperatorEvents(bool) override { return {}; }
};

/// An 80 by 25 screen that keeps its cells, as the terminal screen does.
class CellScreen final : public host::Screen {
 public:
  uint8_t cells[25][80] = {};
  bool present() const override { return true; }
  int columns() const override { return 80; }
  int rows() const override { return 25; }
  void startPosition(int* row, int* column) const override { *row = 1; *column = 1; }
  void putCells(int row, int column, const uint8_t* bytes, int count, uint8_t) override {
    std::memcpy(&cells[row - 1][column - 1], bytes, count);
  }
  void scrollUp(int top, int bottom, uint8_t) override {
    std::memmove(cells[top - 1], cells[top], static_cast<size_t>(bottom - top) * 80);
  }
  void clearRow(int row, uint8_t) override { std::memset(cells[row - 1], ' ', 80); }
  void setCursor(int, int, host::CursorShape) override {}
  void bell() override {}
  void flush() override {}
  void handBack(int, int) override {}
};

void BM_PasteFromTheKeyboard(benchmark::State& state) {
  PipeDos dos;
  CellScreen screen;
  RunState run;
  PastedKeyboard keyboard;
  for (char c : kPaste) keyboard.keys.push_back({static_cast<uint8_t>(c), 0});
  keyboard.keys.push_back({0x0D, 0x1C});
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
  PipeDos dos;
  host::NullScreen screen;
  RunState run;
  run.stdinRedirected = true;
  run.stdoutRedirected = true;
  host::NullKeyboard keyboard;
  dos.input = kPaste + "\r";
  console::Console console(dos, screen, run);
  console.setUp();
  console::LineEditor editor(console, dos, keyboard, run, {[] {}, [] {}, nullptr});
  for (auto _ : state) {
    dos.at = 0;
    const std::string line = editor.editLine();
    if (line.size() != 255) state.SkipWithError("paste not taken whole");
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_PasteFromRedirectedInput)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
