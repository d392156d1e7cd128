// How a line reaches its channel, over a fake of the file services: the
// width rule of the devices that keep a column, and the write-outs of a
// disk file's buffer.
#include "files/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/channel.h"
#include "testing/fake_dos.h"
#include "testing/fake_serial_port.h"
#include "testing/fake_text_console.h"
#include "testing/run_error_testing.h"

namespace zolf::files {
namespace {

using host::FakeDos;
using namespace std::string_literals;

constexpr char kPath[] = "C:\\OUT.TXT";

class WriteLineTest : public ::testing::Test {
 protected:
  void writeLine(int number, const std::string& text) {
    files.selectOutputChannel(number);
    files.writeTextLine(std::string_view(text));
  }

  FakeDos dos;
  StringStore store{0};
  RecordingTextConsole console;
  Files files{dos, store, console, host::noSerialPorts()};
};

TEST_F(WriteLineTest, ALineThatDoesNotFitOnTheScreenLineBeginsANewOne) {
  // SCRN: width 80, the column is the console's, the line end a CR.
  struct Case {
    int column;
    size_t length;
    bool lineEndFirst;
  } cases[] = {
      {0, 100, false},  // at the start of a line, nothing is inserted
      {3, 77, false},   // just fits
      {3, 78, true},
      {80, 0, false},
      {81, 0, true},    // past the width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "column " << c.column << ", " << c.length << " bytes");
    console.shown.clear();
    console.at = c.column;
    files.openChannel("scrn:", 1, -1, mode::kOutput);
    const std::string text(c.length, 'x');
    writeLine(1, text);
    files.closeChannel(1);
    EXPECT_EQ(console.shown, (c.lineEndFirst ? "\r" : "") + text + "\r");
  }
}

TEST_F(WriteLineTest, AScreenOrConsoleLineThatDoesNotArriveIsTheDeviceSError) {
  // Each line is sent once written; bytes that standard output did not take
  // are a full disk where it is a file, else the device's failure.
  struct Case {
    const char* device;
    OutputSent sent;
    bool stdoutIsFile;
    uint16_t error;
  } cases[] = {
      {"scrn:", OutputSent::kAll, true, 0},
      {"cons:", OutputSent::kAll, false, 0},
      {"scrn:", OutputSent::kShort, true, err::kDiskFull},
      {"cons:", OutputSent::kShort, true, err::kDiskFull},
      {"cons:", OutputSent::kShort, false, err::kDeviceIoError},
      {"scrn:", OutputSent::kFailed, true, err::kDeviceIoError},
      {"cons:", OutputSent::kFailed, false, err::kDeviceIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.device << " " << static_cast<int>(c.sent) << " file " << c.stdoutIsFile);
    FakeDos dos;
    if (c.stdoutIsFile)
      dos.addFile("C:\\LOG");
    else
      dos.addDevice("C:\\LOG");
    dos.attach(host::kStdOut, "C:\\LOG");
    dos.failCall(FakeDos::Call::kWrite, FakeDos::plain(host::doserr::kAccessDenied, 5));
    uint16_t written = 0;
    (void)dos.write(host::kStdOut, reinterpret_cast<const uint8_t*>("x"), 1, &written);  // the last fault
    StringStore store{0};
    RecordingTextConsole console;
    Files files(dos, store, console, host::noSerialPorts());
    files.openChannel(c.device, 1, -1, mode::kOutput);
    console.sent = c.sent;
    EXPECT_EQ(errorOf([&] {
                files.selectOutputChannel(1);
                files.writeTextLine("line");
              }),
              c.error);
    EXPECT_EQ(console.sends, 1) << "once, at the line's end";
  }
}

TEST_F(WriteLineTest, ADiskLineIsNeverBrokenAndItsBytesAreWrittenAsTheyStand) {
  dos.addFile(kPath, std::string(3000, 'o'));  // longer than the new content
  console.at = 50;  // a disk file keeps its own column, and never looks at it
  files.openChannel("out.txt", 1, -1, mode::kOutput);
  const std::string lines[] = {std::string(20000, 'x'), "", "a\x1a" "b\r\n\0c\n"s, "\x02"};
  std::string expected;
  for (const std::string& line : lines) {
    writeLine(1, line);
    expected += line + "\r\n";
  }
  files.closeChannel(1);
  EXPECT_EQ(dos.contents(kPath), expected);
}

TEST(WriteLineBuffer, TheBufferIsWrittenOutAsItFills) {
  // The first write-out is led by a write of 0 bytes, which cuts the file;
  // a full buffer of 512 bytes goes out before the next byte is placed; a
  // rest of 512 bytes or more after a write-out goes in one direct write.
  struct Case {
    const char* rule;
    std::vector<size_t> lines;         // lengths of the lines written
    std::vector<uint16_t> written;     // the writes made by then
    std::vector<uint16_t> atTheClose;  // and by the close
  } cases[] = {
      {"512 bytes stay in the buffer", {510}, {}, {0, 512}},
      {"the 513th byte sends the first 512", {511}, {0, 512}, {0, 512, 1}},
      {"short lines leave in writes of 512", {98, 98, 98, 98, 98, 98}, {0, 512}, {0, 512, 88}},
      {"a long rest bypasses the buffer", {498, 2000}, {0, 512, 1988}, {0, 512, 1988, 2}},
      {"a shorter rest goes into the buffer", {498, 400}, {0, 512}, {0, 512, 390}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    FakeDos dos;
    dos.addFile(kPath);
    StringStore store{0};
    NullTextConsole console;
    Files files(dos, store, console, host::noSerialPorts());
    files.openChannel("out.txt", 1, -1, mode::kOutput);
    std::string expected;
    for (size_t length : c.lines) {
      const std::string line(length, static_cast<char>('a' + expected.size() % 26));
      files.selectOutputChannel(1);
      files.writeTextLine(std::string_view(line));
      expected += line + "\r\n";
    }
    EXPECT_EQ(dos.writeSizes(kPath), c.written);
    files.closeChannel(1);
    EXPECT_EQ(dos.writeSizes(kPath), c.atTheClose);
    EXPECT_EQ(dos.contents(kPath), expected);
  }
}

}  // namespace
}  // namespace zolf::files
