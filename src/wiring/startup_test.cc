// The whole program on the test doubles, wired as main.cpp wires it over the
// POSIX host: the redirection test, the screen set-up, both questions, the
// conversion or the error report, the closing prompt and the return code.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ports/ascii.h"
#include "ports/scan_codes.h"
#include "testing/fake_dos.h"
#include "testing/fake_keyboard.h"
#include "testing/fake_screen.h"
#include "testing/fake_serial_port.h"
#include "wiring/startup.h"
#include "testing/test_run_loop.h"

namespace zolf {
namespace {

constexpr host::KeyCode kEnter{ascii::kCr, host::scan::kEnter};
constexpr host::KeyCode kLetterX{'x', host::scan::kLetters['x' - 'a']};
const std::string kBanner = "ZOLF.EXE by Quorvindal";
const std::string kNotFound = "File not found in line No line number in module ZOLF     at address 1000:00F1";
const std::string kClosingPrompt = "Hit any key to return to system";
const std::string kInput = "first line\r\nsecond\r\n";
const std::string kFramed = "\x02\r\nfirst line\r\nsecond\r\n\x05\r\n";

struct RunCase {
  const char* name;
  bool script;              ///< answers from standard input, output to a log; else typed at the console
  std::string answers;      ///< typed at the console or read from standard input
  int code;                 ///< the return code
  const char* output;       ///< what C:\OUT.TXT holds afterwards; nullptr when it was not made
  std::string shown;        ///< a line that the screen or the log shows
  bool closingPrompt;       ///< whether the run asked for a key before it ended
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class WholeRun : public ::testing::TestWithParam<RunCase> {
 protected:
  host::FakeDos dos;
  host::FakeScreen screen;
  host::FakeKeyboard keyboard;
  host::FakeSerialLine line;
  bool promptAnswered = false;

  /// The screen's rows, trailing blanks and empty cells dropped.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto& row : screen.cells) {
      std::string text(reinterpret_cast<const char*>(row), 80);
      const size_t end = text.find_last_not_of(std::string(" \0", 2));
      out.push_back(end == std::string::npos ? "" : text.substr(0, end + 1));
    }
    return out;
  }
  bool screenShows(const std::string& text) const {
    for (const std::string& row : rows())
      if (row == text) return true;
    return false;
  }
};

TEST_P(WholeRun, EndsByItsRoad) {
  const RunCase& c = GetParam();
  dos.addFile("C:\\IN.TXT", kInput);
  if (c.script) {
    dos.addFile("C:\\ANSWERS", c.answers);
    dos.addFile("C:\\LOG");
    dos.attach(host::kStdIn, "C:\\ANSWERS");
    dos.attach(host::kStdOut, "C:\\LOG");
  } else {
    dos.addDevice("C:\\CON", host::devinfo::kConsoleIn | host::devinfo::kConsoleOut);
    dos.attach(host::kStdIn, "C:\\CON");
    dos.attach(host::kStdOut, "C:\\CON");
    for (char byte : c.answers) keyboard.keys.push_back(byte == ascii::kCr ? kEnter : host::KeyCode{uint8_t(byte), 0});
    // The closing prompt drops the keys typed before it: its key is typed
    // once the prompt shows. Any other wait with no key left would never end.
    keyboard.onWait = [this] {
      if (keyboard.next < keyboard.keys.size()) return;
      if (promptAnswered || !screenShows(kClosingPrompt)) throw std::runtime_error("waits for a key never typed");
      keyboard.keys.push_back(kLetterX);
      promptAnswered = true;
    };
  }

  RunState run;
  testRedirection(dos, run);
  EXPECT_EQ(run.stdinRedirected, c.script);
  EXPECT_EQ(run.stdoutRedirected, c.script);
  host::FakeSerialPorts ports(line);
  host::TestRunLoop loop;
  const int code = startUp({dos, screen, keyboard, ports, loop}, run);

  EXPECT_EQ(code, c.code);
  if (c.output)
    EXPECT_EQ(dos.contents("C:\\OUT.TXT"), c.output);
  else
    EXPECT_FALSE(dos.exists("C:\\OUT.TXT"));
  if (c.script) {
    const std::string log = dos.contents("C:\\LOG");
    EXPECT_NE(log.find("\r\n" + kBanner + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\n" + c.shown + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(kClosingPrompt), std::string::npos) << log;
  } else {
    EXPECT_TRUE(screenShows(kBanner));
    EXPECT_TRUE(screenShows(c.shown));
    EXPECT_EQ(screenShows(kClosingPrompt), c.closingPrompt);
    EXPECT_EQ(promptAnswered, c.closingPrompt);
    EXPECT_EQ(keyboard.next, keyboard.keys.size());
  }
  EXPECT_EQ(dos.openHandles(), 2u);  // only the standard handles stay open
  EXPECT_TRUE(line.opened.empty());
}

INSTANTIATE_TEST_SUITE_P(
    OnTheDoubles, WholeRun,
    ::testing::Values(
        RunCase{"ConvertsAtTheConsole", false, "in.txt\rout.txt\r", 0, kFramed.c_str(),
                "Please enter the name of the file to save to? out.txt", false},
        RunCase{"ReportsAtTheConsole", false, "none.txt\rout.txt\r", 255, nullptr, kNotFound, true},
        RunCase{"ConvertsFromAScript", true, "in.txt\rout.txt\r", 0, kFramed.c_str(),
                "Please enter the name of the file to save to? out.txt", false},
        RunCase{"ReportsToTheLog", true, "none.txt\rout.txt\r", 255, nullptr, kNotFound, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zolf
