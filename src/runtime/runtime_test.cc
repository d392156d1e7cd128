#include "runtime/runtime.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "posix/dos/posix_dos.h"
#include "posix/dos/posix_serial_port.h"
#include "ports/screen.h"
#include "console/printer_echo.h"
#include "testing/fake_dos.h"
#include "testing/fake_keyboard.h"
#include "testing/fake_screen.h"
#include "testing/fake_serial_port.h"
#include "testing/fresh_attention.h"
#include "testing/scratch_dir.h"
#include "testing/test_run_loop.h"

namespace zolf {
namespace {

/// Nothing here is stored into a variable of the store.
constexpr Owner kNoVariables = 0;

// The run-time over real files in a scratch directory, drive C.
class TerminationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.enter();
    dos_ = host::makePosixDos(loop_);
    run_.stdinRedirected = run_.stdoutRedirected = true;
    console_ = std::make_unique<console::Console>(*dos_, model_, run_);
    files_ = std::make_unique<files::Files>(*dos_, store_, *console_, serialPorts_);
    runtime_ = std::make_unique<Runtime>(run_, *console_, *files_, store_, keyboard_, loop_);
  }
  void TearDown() override {
    runtime_.reset();
    files_.reset();
    dos_.reset();
  }
  std::string contents(const char* name) { return readFile(scratch_ / name); }

  ScratchDir scratch_{"rt"};
  host::TestRunLoop loop_;
  std::unique_ptr<host::Dos> dos_;
  host::NullScreen screen_;
  host::ScreenModel model_{screen_};
  host::FakeKeyboard keyboard_;
  host::PosixSerialPorts serialPorts_{loop_};
  RunState run_;
  StringStore store_{kNoVariables};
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
    // This only notes the signal. The check after it throws, and the text still held for channel 1
    // is written when the run closes its channels.
    host::noteTermination(SIGTERM);
    runtime_->statementCheck();
    after = true;
  });
  EXPECT_FALSE(after);
  // Only a reported error sets the error exit code, and a termination reports none.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(host::terminationSignal(), SIGTERM);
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
    const char* shown;  // on redirected standard output
  };
  const Case cases[] = {
      {[] { host::noteBreak(); }, 0x800D, 0, "*Break*"},
      {[] { host::noteTermination(SIGTERM); }, 0, SIGTERM, ""},
  };
  for (const Case& c : cases) {
    const host::FreshAttention fresh;  // each case from a run that has seen nothing
    host::FakeDos dos;
    dos.addFile("C:\\STDOUT");
    dos.attach(host::kStdOut, "C:\\STDOUT");
    host::NullKeyboard none;
    RunState run;
    run.stdinRedirected = run.stdoutRedirected = true;
    host::ScreenModel model(screen_);
    console::Console console(dos, model, run);
    StringStore store{kNoVariables};
    files::Files files(dos, store, console, host::noSerialPorts());
    host::TestRunLoop loop;
    Runtime runtime(run, console, files, store, none, loop);
    int passed = 0;
    runtime.run([&] {
      for (int i = 0; i < 3; ++i, ++passed) runtime.statementCheck();
      c.note();
      runtime.statementCheck();
      ++passed;
    });
    EXPECT_EQ(passed, 3);
    EXPECT_EQ(run.errorCode, c.errorCode);
    EXPECT_EQ(host::terminationSignal(), c.signal);
    EXPECT_EQ(dos.contents("C:\\STDOUT"), c.shown);
  }
}

TEST_F(TerminationTest, AnErrorOfACallEndedByTheSignalIsNotReported) {
  const int code = runtime_->run([&] {
    host::noteTermination(SIGHUP);
    // Raised with no statement check in between, as by a call that the signal cut short. The run
    // sees the termination before it looks at the error, so neither the error code nor the exit
    // code is set.
    raiseRunError(err::kDeviceIoError);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(host::terminationSignal(), SIGHUP);
  EXPECT_EQ(run_.errorCode, 0);
}

TEST(PrinterAtTheEnd, ClosedOnEveryExitPathAfterTheChannels) {
  // Printer echo as the console keeps it: the run's printer is closed
  // by terminate on each exit path, after the channels were closed
  // (their last output written), with all that was echoed on it.
  struct ExitPath {
    const char* name;
    void (*end)(Runtime&);
  };
  const ExitPath exitPaths[] = {
      {"end step", [](Runtime& r) { r.endProgram(); }},
      {"break", [](Runtime& r) { r.breakProgram(); }},
      {"error", [](Runtime&) { raiseRunError(err::kDeviceIoError); }},
      {"termination", [](Runtime& r) {
         host::noteTermination(SIGTERM);
         r.statementCheck();
       }},
  };
  for (const ExitPath& exitPath : exitPaths) {
    const host::FreshAttention fresh;  // each case from a run that has seen nothing
    host::FakeDos dos;
    dos.addDevice(console::PrinterEcho::kPrinterPath);
    host::FakeScreen screen;
    host::FakeKeyboard keyboard;
    RunState run;
    run.stdinRedirected = true;  // no closing prompt to answer
    host::ScreenModel model(screen);
    console::Console console(dos, model, run);
    StringStore store{kNoVariables};
    files::Files files(dos, store, console, host::noSerialPorts());
    host::TestRunLoop loop;
    Runtime runtime(run, console, files, store, keyboard, loop);
    runtime.run([&] {
      files.openChannel("out.txt", 1, -1, files::mode::kOutput);
      files.selectOutputChannel(1);
      files.writeTextLine(std::string_view("held"));
      run.printerEcho = true;
      console.putText("echoed\r");
      exitPath.end(runtime);
    });
    EXPECT_EQ(dos.contents(console::PrinterEcho::kPrinterPath), "echoed\r\n") << exitPath.name;
    EXPECT_EQ(dos.contents("C:\\OUT.TXT"), "held\r\n") << exitPath.name;
    EXPECT_EQ(dos.openHandles(), 0u) << exitPath.name;
    const auto& requests = dos.requests();
    ASSERT_FALSE(requests.empty()) << exitPath.name;
    EXPECT_EQ(requests.back().call, host::FakeDos::Call::kClose) << exitPath.name;
    EXPECT_EQ(requests.back().path, console::PrinterEcho::kPrinterPath) << exitPath.name << ": the printer is closed last";
  }
}

}  // namespace
}  // namespace zolf
