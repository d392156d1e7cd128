// How the bytes of a file are cut into lines, over a fake of the file
// services: the line ends, the bytes dropped, the end of the data, and the
// pieces of 255 bytes a long line is gathered in.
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
using Call = FakeDos::Call;
using namespace std::string_literals;

constexpr Owner kLine = 1;
constexpr char kPath[] = "C:\\IN.TXT";

class ReadLineTest : public ::testing::Test {
 protected:
  /// Every line of the file, read as the main sequence reads them: the
  /// end-of-file test before each.
  std::vector<std::string> lines() {
    std::vector<std::string> found;
    files.openChannel("in.txt", 1, -1, mode::kInput);
    while (files.endOfFile(1) == 0) {
      readLine();
      found.emplace_back(store.text(kLine));
    }
    files.closeChannel(1);
    return found;
  }
  void readLine() {
    files.selectInputChannel(1);
    files.readLine(kLine);
  }

  FakeDos dos;
  StringStore store{kLine};
  NullTextConsole console;
  Files files{dos, store, console, host::noSerialPorts()};
};

TEST_F(ReadLineTest, LineEndsAndTheBytesOfALine) {
  struct Case {
    const char* rule;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF ends a line", "abc\r\ndef\r\n", {"abc", "def"}},
      {"the last line needs no line end", "abc\r\ndef", {"abc", "def"}},
      {"a CR alone ends a line", "abc\rdef\r\n", {"abc", "def"}},
      {"a file may end in a CR alone", "abc\r", {"abc"}},
      {"a CR right after a CR is an empty line", "abc\r\r\ndef", {"abc", "", "def"}},
      {"an LF alone belongs to the line", "abc\ndef\r\n", {"abc\ndef"}},
      {"an LF after the CR LF begins the next line", "abc\r\n\ndef\r\n", {"abc", "\ndef"}},
      {"a CR right after LFs belongs to the line", "abc\n\rdef\n\r", {"abc\n\rdef\n\r"}},
      {"NUL is dropped", "a\0b\r\n"s, {"ab"}},
      {"a dropped NUL still stands between LF and CR", "abc\n\0\rdef"s, {"abc\n", "def"}},
      {"a line of NULs is an empty line", "\0\0\r\nx"s, {"", "x"}},
      {"a NUL after the last line end is one more line", "abc\r\n\0"s, {"abc", ""}},
      {"Ctrl-Z ends the data", "abc\r\n\x1axyz\r\n", {"abc"}},
      {"Ctrl-Z ends the last line", "abc\x1a", {"abc"}},
      {"a file of Ctrl-Z has no line", "\x1a", {}},
      {"an empty file has no line", "", {}},
      {"blanks, tabs and high bytes stay", " a\tb \xff\r\n", {" a\tb \xff"}},
      {"a CR LF across two reads is one line end", std::string(511, 'x') + "\r\ny", {std::string(511, 'x'), "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    dos.addFile(kPath, c.bytes);
    EXPECT_EQ(lines(), c.lines);
  }
}

TEST_F(ReadLineTest, ADiskFileIsReadInRequestsOf512Bytes) {
  std::string bytes;
  for (int k = 0; k < 100; ++k) bytes += "line " + std::to_string(k) + "\r\n";
  dos.addFile(kPath, bytes);
  EXPECT_EQ(lines().size(), 100u);
  for (const FakeDos::Request& r : dos.requests())
    if (r.call == Call::kRead) {
      EXPECT_EQ(r.size, 512);
    }
}

TEST_F(ReadLineTest, ReadingPastTheEndStoresNothing) {
  dos.addFile(kPath, "abc");
  store.store(kLine, store.newTemporary(std::string_view("kept")));
  files.openChannel("in.txt", 1, -1, mode::kInput);
  readLine();
  EXPECT_EQ(store.text(kLine), "abc");
  store.store(kLine, store.newTemporary(std::string_view("kept")));
  EXPECT_EQ(errorOf([&] { readLine(); }), err::kInputPastEndOfFile);
  EXPECT_EQ(store.text(kLine), "kept");
  files.closeChannel(1);
}

TEST_F(ReadLineTest, LongLinesAreGatheredWholeInPiecesOf255Bytes) {
  // Every byte different from its neighbours in a piece, so that a piece
  // joined out of order or twice shows.
  auto pattern = [](size_t length) {
    std::string s(length, '\0');
    for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>('!' + i % 90);
    return s;
  };
  for (size_t length : {254u, 255u, 256u, 509u, 510u, 511u, 2000u}) {
    SCOPED_TRACE(length);
    dos.addFile(kPath, pattern(length) + "\r\n" + pattern(length));
    EXPECT_EQ(lines(), (std::vector<std::string>{pattern(length), pattern(length)}));
  }
}

TEST(ReadLineRoom, ALineOfAPieceOrMoreNeedsRoomForTwoCopiesOfIt) {
  // A line shorter than a piece is made once; from a full piece on, the text
  // gathered so far and its longer copy stand in the store together.
  struct Case {
    size_t length;
    uint16_t error;
  } cases[] = {{254, 0}, {255, err::kOutOfStringSpace}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    FakeDos dos;
    dos.addFile(kPath, std::string(c.length, 'x') + "\r\n");
    NullTextConsole console;
    // The channel's block (32 bytes of fields, 512 of buffer and the 9 of
    // the path, rounded up to even), and room for one copy of a line of 255
    // bytes but not for two.
    StringStore store(kLine, 554 + 400);
    Files files(dos, store, console, host::noSerialPorts());
    files.openChannel("in.txt", 1, -1, mode::kInput);
    ASSERT_EQ(store.freeBytes(), 400u);
    EXPECT_EQ(errorOf([&] {
                files.selectInputChannel(1);
                files.readLine(kLine);
              }),
              c.error);
    EXPECT_EQ(store.text(kLine).size(), c.error ? 0 : c.length);
    store.releaseTemporaries();
    files.closeAllChannels();
  }
}

}  // namespace
}  // namespace zolf::files
