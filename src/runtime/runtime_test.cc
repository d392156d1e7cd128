#include "runtime/runtime.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/name_rules.h"
#include "host/fake_keyboard.h"
#include "host/posix_dos.h"
#include "host/run_signals.h"
#include "host/screen.h"
#include "runtime/printer_echo.h"

namespace zolf {
namespace {

namespace fs = std::filesystem;

host::OperatorEvents pause() { return {false, true, false, false}; }
host::OperatorEvents printer() { return {false, false, true, false}; }
host::OperatorEvents breakKey() { return {true, false, false, false}; }

TEST(KeyboardPoll, PauseHoldsUntilTheNextPauseEventAndPrinterEchoSwitches) {
  host::FakeKeyboard keyboard;
  RunState run;
  KeyboardMonitor monitor(keyboard, run);
  keyboard.batches = {pause(), {}, {}, printer(), pause()};
  monitor.pollKeyboardEvents();
  EXPECT_FALSE(run.paused);
  EXPECT_FALSE(keyboard.monitorPaused);
  EXPECT_TRUE(run.printerEcho) << "switched during the pause";
  EXPECT_EQ(keyboard.newInputWaits, 2) << "waits in the keyboard for new keys while nothing comes";
  EXPECT_EQ(keyboard.waits, 0) << "keys already typed do not end a wait of the pause";
}

TEST(KeyboardPoll, InterruptSignalBreaksAndDuringAPauseOnlyEndsIt) {
  host::dropBreakFromSignal();
  host::FakeKeyboard keyboard;
  RunState run;
  KeyboardMonitor monitor(keyboard, run);
  host::noteBreakFromSignal();
  monitor.pollKeyboardEvents();
  EXPECT_FALSE(run.breakPending) << "a signal before the first poll is not seen";

  keyboard.batches = {pause()};
  keyboard.onWait = [] { host::noteBreakFromSignal(); };
  monitor.pollKeyboardEvents();
  EXPECT_FALSE(run.paused);
  EXPECT_FALSE(run.breakPending);
  EXPECT_EQ(keyboard.newInputWaits, 1);

  host::noteBreakFromSignal();
  monitor.pollKeyboardEvents();
  EXPECT_TRUE(run.breakPending);
}

TEST(KeyboardPoll, BreakEndsAPause) {
  host::FakeKeyboard keyboard;
  RunState run;
  KeyboardMonitor monitor(keyboard, run);
  keyboard.batches = {pause(), {}, breakKey()};
  monitor.pollKeyboardEvents();
  EXPECT_TRUE(run.breakPending);
  EXPECT_FALSE(run.paused);
  EXPECT_FALSE(keyboard.monitorPaused);
}

// The run-time over real files in a scratch directory, drive C.
class TerminationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zolf-rt-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(scratch_);
    dos_ = host::makePosixDos(files::dosComponent);
    run_.stdinRedirected = run_.stdoutRedirected = true;
    console_ = std::make_unique<console::Console>(*dos_, screen_, run_);
    files_ = std::make_unique<files::Files>(*dos_, store_, *console_);
    runtime_ = std::make_unique<Runtime>(run_, *console_, *files_, store_, keyboard_);
  }
  void TearDown() override {
    host::clearTermination();
    runtime_.reset();
    files_.reset();
    dos_.reset();
    fs::current_path(previous_);
    fs::remove_all(scratch_);
  }
  std::string contents(const char* name) {
    std::ifstream in(scratch_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path scratch_, previous_;
  std::unique_ptr<host::Dos> dos_;
  host::NullScreen screen_;
  host::FakeKeyboard keyboard_;
  RunState run_;
  StringStore store_;
  std::unique_ptr<console::Console> console_;
  std::unique_ptr<files::Files> files_;
  std::unique_ptr<Runtime> runtime_;
};

TEST_F(TerminationTest, StatementCheckEndsTheRunWithPendingOutputWritten) {
  bool after = false;
  const int code = runtime_->run([&] {
    files_->openChannel("out.txt", 1, -1, files::mode::kOutput);
    files_->selectOutputChannel(1);
    files_->writeTextLine(std::string_view("held in the buffer"));
    host::noteTermination(SIGTERM);
    runtime_->statementCheck();
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run_.terminationSignal, SIGTERM);
  EXPECT_EQ(run_.errorCode, 0);
  EXPECT_FALSE(files_->isOpen(1));
  EXPECT_EQ(contents("out.txt"), "held in the buffer\r\n");
}

TEST_F(TerminationTest, WithNoKeyboardToPollABreakOrTerminationIsStillTaken) {
  // With no keyboard the checks that find nothing new are a flag test; a
  // signal noted between two checks is taken by the next one all the same.
  struct Case {
    void (*note)();
    uint16_t errorCode;
    int signal;
  };
  const Case cases[] = {
      {[] { host::noteBreakFromSignal(); }, 0x800D, 0},
      {[] { host::noteTermination(SIGTERM); }, 0, SIGTERM},
  };
  for (const Case& c : cases) {
    host::NullKeyboard none;
    RunState run;
    run.stdinRedirected = run.stdoutRedirected = true;
    Runtime runtime(run, *console_, *files_, store_, none);
    int passed = 0;
    runtime.run([&] {
      for (int i = 0; i < 3; ++i, ++passed) runtime.statementCheck();
      c.note();
      runtime.statementCheck();
      ++passed;
    });
    EXPECT_EQ(passed, 3);
    EXPECT_EQ(run.errorCode, c.errorCode);
    EXPECT_EQ(run.terminationSignal, c.signal);
    host::clearTermination();
  }
}

TEST_F(TerminationTest, AnErrorOfACallEndedByTheSignalIsNotReported) {
  const int code = runtime_->run([&] {
    host::noteTermination(SIGHUP);
    raiseRunError(err::kDeviceIoError);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run_.terminationSignal, SIGHUP);
  EXPECT_EQ(run_.errorCode, 0);
}

TEST_F(TerminationTest, PrinterIsClosedAtTheEnd) {
  bool closed = false;
  runtime_->onTerminate([&] { closed = true; });
  runtime_->run([&] { runtime_->endProgram(); });
  EXPECT_TRUE(closed);
  EXPECT_EQ(run_.terminationSignal, 0);
}

TEST_F(TerminationTest, PrinterEchoAppendsThroughTheLineRulesAndDropsWithoutAPrinter) {
  const fs::path printerFile = scratch_ / "printer.out";
  {
    std::ofstream(printerFile, std::ios::binary) << "old\r\n";
  }
  ::setenv("ZOLF_LPT1", printerFile.c_str(), 1);
  PrinterEcho echo(*dos_);
  for (char c : std::string(81, 'x') + "\r") echo.put(static_cast<uint8_t>(c));
  echo.close();
  ::unsetenv("ZOLF_LPT1");
  EXPECT_EQ(contents("printer.out"), "old\r\n" + std::string(80, 'x') + "\r\nx\r\n");

  PrinterEcho none(*dos_);
  for (char c : std::string("dropped\r")) none.put(static_cast<uint8_t>(c));
  none.close();
}

}  // namespace
}  // namespace zolf
