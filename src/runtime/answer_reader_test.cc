// One answer read as the main sequence reads it: keys fed to the line editor
// from the keyboard while the statement check goes on, or the bytes of
// redirected standard input one at a time, with the errors that end it.
#include "runtime/answer_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ports/ascii.h"
#include "ports/scan_codes.h"
#include "shared/messages.h"
#include "testing/fake_dos.h"
#include "testing/fake_keyboard.h"
#include "testing/fake_screen.h"
#include "testing/fake_serial_port.h"
#include "testing/fresh_attention.h"
#include "testing/test_run_loop.h"

namespace zolf {
namespace {

using namespace host::scan;

/// Nothing here is stored into a variable of the store.
constexpr Owner kNoVariables = 0;

host::KeyCode ch(char c) { return {static_cast<uint8_t>(c), 0}; }
host::KeyCode ext(uint8_t scan) { return {0, scan}; }
const host::KeyCode kEnterKey{ascii::kCr, kEnter}, kCtrlC{ascii::ctrl('C'), kLetterC};

// The answer loop over the run-time, the console and a store of its own.
struct Reading {
  explicit Reading(host::Screen& screen) : model(screen), console(dos, model, run) {}

  host::FreshAttention fresh;  // each reading from a run that has seen nothing

  host::FakeDos dos;
  host::FakeKeyboard keyboard;
  RunState run;
  host::ScreenModel model;
  console::Console console;
  StringStore store{kNoVariables};
  files::Files files{dos, store, console, host::noSerialPorts()};
  host::TestRunLoop loop;
  Runtime runtime{run, console, files, store, keyboard, loop};
  console::LineEditor editor{console};
  console::PromptedInput input{console, store, run};
  AnswerReader answers{runtime, input, editor, keyboard, dos, run};
};

TEST(AnswerReader, EveryLookAtTheKeyboardDuringAnAnswerIsTheEditors) {
  // The keyboard keeps Ctrl+C as a key for every look made while the editor
  // reads: between keys as well as while it waits for one. The break key
  // is the run's break.
  const struct {
    std::vector<host::KeyCode> keys;
    bool breaks;
  } cases[] = {
      {{ch('a'), ext(kLeft), ext(kLeft), ch('b'), kEnterKey}, false},
      {{ch('a'), ext(kLeft), kCtrlC}, true},
  };
  for (const auto& c : cases) {
    host::FakeScreen screen;
    Reading reading(screen);
    reading.console.setUp();
    reading.keyboard.slowKeys = 2;
    reading.keyboard.keys = c.keys;
    if (c.breaks) {
      EXPECT_THROW(reading.answers.readAnswer({}), RunEnded);
      EXPECT_EQ(reading.run.errorCode, msg::kBreak);
    } else {
      EXPECT_EQ(reading.answers.readAnswer({}), "b");
    }
    EXPECT_EQ(reading.keyboard.looksWithoutReader, 0);
    EXPECT_FALSE(reading.keyboard.editorReading) << "cleared at the end of the answer";
  }
}

TEST(AnswerReader, RedirectedInputIsReadByteByByteUntilItEnds) {
  // (the bytes of standard input, the fault its first read meets, the
  // answer, or the error that ends it)
  const struct {
    const char* what;
    std::string bytes;
    std::optional<host::DosFault> fault;
    std::string answer;
    uint16_t error;
  } cases[] = {
      {"a line", "abc\rdef\r", {}, "abc", 0},
      {"a line that edits", "ab\bc\tx\r", {}, "ac      x", 0},
      {"the last line without CR", "abc", {}, "", err::kInputPastEndOfFile},
      {"nothing", "", {}, "", err::kInputPastEndOfFile},
      {"a device that fails", "abc\r", host::FakeDos::plain(host::doserr::kAccessDenied, host::exterr::kAccessDenied),
       "", err::kDeviceIoError},
      {"a device not ready", "abc\r", host::FakeDos::critical(host::criterr::kNotReady, false), "",
       err::kDeviceTimeout},
      {"a read the break cut short", "abc\r",
       [] {
         host::DosFault cut = host::DosFault::invalidFunction();
         cut.interrupted = true;
         return cut;
       }(),
       "", err::kInputPastEndOfFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host::NullScreen screen;
    Reading reading(screen);
    reading.run.stdinRedirected = reading.run.stdoutRedirected = true;
    reading.dos.addFile("C:\\ANSWERS.TXT", c.bytes);
    reading.dos.attach(host::kStdIn, "C:\\ANSWERS.TXT");
    if (c.fault) reading.dos.failCall(host::FakeDos::Call::kRead, *c.fault);
    if (c.error == 0) {
      EXPECT_EQ(reading.answers.readAnswer({}), c.answer);
      EXPECT_EQ(reading.dos.count(host::FakeDos::Call::kRead), c.bytes.find('\r') + 1) << "one byte a read";
      continue;
    }
    try {
      reading.answers.readAnswer({});
      ADD_FAILURE() << "the answer was not ended";
    } catch (const RunError& e) {
      EXPECT_EQ(e.code, c.error);
    }
  }
}

TEST(AnswerReader, AnAnswerThatDoesNotFitIsAskedForAgain) {
  // Two items asked for: the first line holds one, "Redo from start" and the
  // prompt again; the second holds both.
  static constexpr uint8_t kTwoStrings[] = {console::kStringItem, console::kStringItem};
  static constexpr console::InputRequest kTwo{0, kTwoStrings};
  host::NullScreen screen;
  Reading reading(screen);
  reading.run.stdinRedirected = reading.run.stdoutRedirected = true;
  reading.dos.addFile("C:\\ANSWERS.TXT", "one\rone,two\r");
  reading.dos.attach(host::kStdIn, "C:\\ANSWERS.TXT");
  reading.dos.addFile("C:\\DIALOGUE.TXT");
  reading.dos.attach(host::kStdOut, "C:\\DIALOGUE.TXT");
  reading.answers.beginInput("Names", kTwo);
  reading.console.flush();
  EXPECT_EQ(reading.dos.contents("C:\\DIALOGUE.TXT"), "Names? one\r\n\r\nRedo from start\r\nNames? one,two\r\n");
}

}  // namespace
}  // namespace zolf
