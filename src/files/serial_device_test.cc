// The serial-port driver through the channel interface, over a fake port:
// which port is opened, the settings it is given, one channel per port, and
// how received bytes end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/files.h"
#include "files/serial_options.h"
#include "testing/fake_dos.h"
#include "testing/fake_serial_port.h"
#include "testing/fake_text_console.h"
#include "testing/run_error_testing.h"

namespace zolf::files {
namespace {

// The one variable of the store: both its owner number and, in the fixture, the number of
// variables the store is made with.
constexpr Owner kLine = 1;

using Line = host::FakeSerialLine;

// Members are built in the order declared and destroyed in reverse, so files_ must stay last: it
// is made from the members above it.
class SerialDeviceTest : public ::testing::Test {
 protected:
  host::FakeDos dos_;  // no disk or drive is used here
  NullTextConsole console_;
  StringStore store_{kLine};
  Line line_;
  host::FakeSerialPorts ports_{line_};
  Files files_{dos_, store_, console_, ports_};

  // Gives the number of the run error the open raised, or 0 when the channel opened.
  uint16_t open(const std::string& name, int number, uint8_t mode) {
    return errorOf([&] { files_.openChannel(name, number, -1, mode); });
  }

  // Returns a copy of the text, because the next line read is stored in the same variable.
  std::string readLine(int number) {
    files_.selectInputChannel(number);
    files_.readLine(kLine);
    return std::string(store_.text(kLine));
  }
};

TEST_F(SerialDeviceTest, APortOpenOnAnotherChannelIsAlreadyOpen) {
  ASSERT_EQ(open("COM1:", 1, mode::kInput), 0);
  EXPECT_EQ(open("com1:9600", 2, mode::kOutput), err::kFileAlreadyOpen);
  EXPECT_EQ(open("COM2:", 2, mode::kOutput), 0);
  // The refused COM1 is missing here because serialOpen looks for a port in use before it makes
  // and opens one.
  EXPECT_EQ(line_.opened, (std::vector<int>{1, 2}));
  files_.closeChannel(1);
  EXPECT_EQ(line_.closes, 1);
  EXPECT_EQ(open("COM1:", 3, mode::kRandom), 0);
  files_.closeAllChannels();
  // The one close from before, then COM2 on channel 2 and COM1 on channel 3.
  EXPECT_EQ(line_.closes, 3);
}

TEST_F(SerialDeviceTest, OptionTextBecomesTheSettingsOfThePort) {
  // Blanks around each field are trimmed and the parity letter is folded, so " e" reaches the port
  // as 'E'.
  ASSERT_EQ(open("COM1: 9600 , e,7, 2", 1, mode::kInput), 0);
  ASSERT_EQ(line_.configured.size(), 1u);
  const host::SerialSettings& s = line_.configured[0];
  EXPECT_EQ(s.speed, 9600u);
  EXPECT_EQ(s.parity, 'E');
  EXPECT_EQ(s.dataBits, 7);
  EXPECT_EQ(s.stopBits, 2);
}

TEST_F(SerialDeviceTest, RefusedSettingsAndPortsOpenNothing) {
  EXPECT_EQ(open("COM1:9600,X", 1, mode::kInput), err::kBadFileName);
  // The option text is parsed before a port is made, so a bad parity letter leaves the line
  // untouched.
  EXPECT_TRUE(line_.opened.empty());
  line_.refuseSettings = true;
  // 7 passes the parser as a speed; here the port itself refuses it, and the error is the same as
  // for unusable text.
  EXPECT_EQ(open("COM1:7", 1, mode::kInput), err::kBadFileName);
  EXPECT_EQ(line_.closes, 1);  // opened, refused, closed again
  line_.refuseOpen = true;
  // refuseSettings is still set, but opening comes before configuring, so the error of the open is
  // the one raised.
  EXPECT_EQ(open("COM2:", 1, mode::kInput), err::kDeviceUnavailable);
  EXPECT_FALSE(files_.isOpen(1));
}

TEST_F(SerialDeviceTest, ReceivedDataEndsAtCtrlZOrHangUp) {
  // The end-of-file test looks one byte ahead and keeps it; nothing after a
  // CR is looked at, so the LF begins the next line.
  line_.arriving = {"ab", "c\r\nd", "\x1a", "never read"};
  ASSERT_EQ(open("COM1:", 1, mode::kInput), 0);
  EXPECT_EQ(files_.endOfFile(1), 0);
  // One line may span arrivals: "ab", then "c" and the CR that ends it.
  EXPECT_EQ(readLine(1), "abc");
  EXPECT_EQ(files_.endOfFile(1), 0);
  // The Ctrl-Z ends this line in place of a CR and sets endReached, so the test below answers
  // without another request to the port.
  EXPECT_EQ(readLine(1), "\nd");
  EXPECT_EQ(files_.endOfFile(1), -1);
  EXPECT_EQ(line_.arriving.front(), "never read");
  files_.closeAllChannels();

  // The empty arrival stands for a read that succeeds with no byte, which serialFetch takes as the
  // end.
  line_.arriving = {"xy", ""};
  ASSERT_EQ(open("COM2:", 1, mode::kInput), 0);
  EXPECT_EQ(readLine(1), "xy");
  EXPECT_EQ(files_.endOfFile(1), -1);
}

TEST_F(SerialDeviceTest, WithLfEndingLinesTooCrLfIsStillOneLineEnd) {
  // No byte after the CR is looked at; the LF that comes next is the rest
  // of that line end, in whichever later read it arrives.
  Files lf{dos_, store_, console_, ports_, LineEnds{true}};
  // The CR after "ef" and the LF arriving alone are one line end; the LF before "gh" is then an
  // empty line. The CR that follows the one after "gh" ends another empty line, and its LF belongs
  // to it.
  line_.arriving = {"ab\r\ncd\nef\r", "\n", "\ngh\r", "\r\n", "\x1a"};
  lf.openChannel("COM1:", 1, -1, mode::kInput);
  std::vector<std::string> lines;
  // The end test has to pass over an LF still owed to a CR, or the last "\r\n" before the Ctrl-Z
  // would yield a seventh line.
  while (lf.endOfFile(1) == 0) {
    lf.selectInputChannel(1);
    lf.readLine(kLine);
    lines.emplace_back(store_.text(kLine));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cd", "ef", "", "gh", ""}));
  lf.closeAllChannels();
}

TEST_F(SerialDeviceTest, LinesSentEndWithCrAlone) {
  // serialOpen turns append into output, so the channel only writes and the end-of-file test is
  // refused.
  ASSERT_EQ(open("COM1:", 1, mode::kAppend), 0);
  EXPECT_EQ(errorOf([&] { files_.endOfFile(1); }), err::kBadFileMode);
  files_.selectOutputChannel(1);
  files_.writeTextLine(std::string_view("line one"));
  // Writing a line resets the selection to 0, the console, so each line needs its own selection.
  files_.selectOutputChannel(1);
  files_.writeTextLine(std::string(300, 'z'));
  // The 300 bytes go out unbroken: no line end is put in at any column.
  EXPECT_EQ(line_.sent, "line one\r" + std::string(300, 'z') + "\r");
}

TEST(SerialOptions, WhatTheOptionTextMeans) {
  struct Case {
    const char* text;
    // A 0 in a usable row means the setting was left alone; in an unusable row the numbers are not
    // compared.
    bool usable;
    uint32_t speed;
    char parity;
    int data;
    int stop;
  } cases[] = {
      {"", true, 0, 0, 0, 0},
      {"   ", true, 0, 0, 0, 0},
      {"9600,N,8,1", true, 9600, 'N', 8, 1},
      {"115200", true, 115200, 0, 0, 0},
      {",o", true, 0, 'O', 0, 0},
      {"300,m,5,2", true, 300, 'M', 5, 2},
      {"1200,s,6", true, 1200, 'S', 6, 0},
      {" 2400 , E , 7 , 1 ", true, 2400, 'E', 7, 1},
      {",,,2", true, 0, 0, 0, 2},
      {"0", false, 0, 0, 0, 0},
      {"-9600", false, 0, 0, 0, 0},
      {"96OO", false, 0, 0, 0, 0},
      {"12345678", false, 0, 0, 0, 0},
      {"9600,X", false, 0, 0, 0, 0},
      {"9600,NO", false, 0, 0, 0, 0},
      {"9600,N,4", false, 0, 0, 0, 0},
      {"9600,N,9", false, 0, 0, 0, 0},
      {"9600,N,8,3", false, 0, 0, 0, 0},
      {"9600,N,8,1,", false, 0, 0, 0, 0},
      {"BIN", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto s = parseSerialOptions(c.text);
    ASSERT_EQ(s.has_value(), c.usable);
    if (!s) continue;
    EXPECT_EQ(s->speed, c.speed);
    EXPECT_EQ(s->parity, c.parity);
    EXPECT_EQ(s->dataBits, c.data);
    EXPECT_EQ(s->stopBits, c.stop);
  }
}

}  // namespace
}  // namespace zolf::files
