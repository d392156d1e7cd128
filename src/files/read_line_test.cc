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
#include "testing/join_rule.h"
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
  const std::string kLine500(500, 'p');
  const std::string kFirst502 = kLine500 + "\r\n";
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
      // A short line whose bytes run past the end of a read (the first line
      // and its CR LF take 502 of its 512 bytes), ended in the next.
      {"a line across two reads, CR LF", kFirst502 + "0123456789abc\r\nd", {kLine500, "0123456789abc", "d"}},
      {"a line across two reads, a CR alone", kFirst502 + "0123456789abc\rd", {kLine500, "0123456789abc", "d"}},
      {"a line across two reads, Ctrl-Z after its CR", kFirst502 + "0123456789abc\r\x1a\r\n", {kLine500, "0123456789abc"}},
      {"a line across two reads, a NUL in the second", kFirst502 + "0123456789a\0bc\r\n"s, {kLine500, "0123456789abc"}},
      {"a line across two reads, an LF in the second", kFirst502 + "0123456789a\nc\r\n", {kLine500, "0123456789a\nc"}},
      {"a line whose CR is the last byte of a read", kFirst502 + "012345678\r\nz", {kLine500, "012345678", "z"}},
      {"a line to the end of a read, the data's end", kFirst502 + "0123456789", {kLine500, "0123456789"}},
      {"a line to the end of a read, Ctrl-Z first in the next", kFirst502 + "0123456789\x1a", {kLine500, "0123456789"}},
      {"a line across two reads, a piece long", kFirst502 + std::string(255, 'q') + "\r\n", {kLine500, std::string(255, 'q')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    dos.addFile(kPath, c.bytes);
    EXPECT_EQ(lines(), c.lines);
  }
}

TEST_F(ReadLineTest, WithLfEndingLinesTooEveryLineEndIsOne) {
  Files lf{dos, store, console, host::noSerialPorts(), LineEnds{true}};
  struct Case {
    const char* rule;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"an LF alone ends a line", "abc\ndef\n", {"abc", "def"}},
      {"CR LF is one line end, a CR alone one", "abc\r\ndef\rghi", {"abc", "def", "ghi"}},
      {"LF CR is two", "abc\n\rdef", {"abc", "", "def"}},
      {"an LF after the CR LF is an empty line", "abc\r\n\ndef", {"abc", "", "def"}},
      {"an LF first is an empty line", "\nabc", {"", "abc"}},
      {"NUL is dropped, also before an LF", "a\0b\0\nc"s, {"ab", "c"}},
      {"a NUL between CR and LF leaves the LF its own end", "a\r\0\nb"s, {"a", "", "b"}},
      {"Ctrl-Z still ends the data", "abc\n\x1axyz\n", {"abc"}},
      {"an LF across two reads", std::string(511, 'x') + "\ny", {std::string(511, 'x'), "y"}},
      {"an LF as the last byte of a read", std::string(510, 'x') + "\n\ny", {std::string(510, 'x'), "", "y"}},
      {"a line longer than a piece", std::string(600, 'l') + "\nz", {std::string(600, 'l'), "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    dos.addFile(kPath, c.bytes);
    std::vector<std::string> found;
    lf.openChannel("in.txt", 1, -1, mode::kInput);
    while (lf.endOfFile(1) == 0) {
      lf.selectInputChannel(1);
      lf.readLine(kLine);
      found.emplace_back(store.text(kLine));
    }
    lf.closeChannel(1);
    EXPECT_EQ(found, c.lines);
  }
  // A character device, read a byte at a time, by the same rules.
  dos.addDevice("C:\\DEV", 0).data = "a\nb\r\nc\n\rd";
  std::vector<std::string> found;
  lf.openChannel("dev", 1, -1, mode::kInput);
  while (lf.endOfFile(1) == 0) {
    lf.selectInputChannel(1);
    lf.readLine(kLine);
    found.emplace_back(store.text(kLine));
  }
  lf.closeChannel(1);
  EXPECT_EQ(found, (std::vector<std::string>{"a", "b", "c", "", "d"}));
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

TEST_F(ReadLineTest, TheEndOfTheDataOnceMetStaysMet) {
  // However the end was met, every later test finds it and every later read
  // raises its error, with no byte taken on the way.
  struct Case {
    const char* end;
    std::string bytes;
  } cases[] = {
      {"a read that delivers nothing", "abc\r\n"},
      {"a Ctrl-Z right after a line end", "abc\r\n\x1a\r\nxyz\r\n"},
      {"a Ctrl-Z ending the last line", "abc\x1axyz"},
      {"a Ctrl-Z at a buffer's start", std::string(510, 'a') + "\r\n\x1a\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    dos.addFile(kPath, c.bytes);
    files.openChannel("in.txt", 1, -1, mode::kInput);
    readLine();
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(files.endOfFile(1), -1);
      EXPECT_EQ(errorOf([&] { readLine(); }), err::kInputPastEndOfFile);
    }
    files.closeChannel(1);
  }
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

// The room reading takes in the string store, to the byte: every line read
// from a file is compared with the join rule made on a second store
// (testing/join_rule.h). Both stores must then hold every text at the same
// place, have the same room free, raise the same error, and place the next
// text at the same offset.

// Variables 1 to 2001 as slots 0 to 2000 of a line table, and two more.
constexpr Owner kRoomVariables = 2003;
constexpr Owner slotOwner(int subscript) { return static_cast<Owner>(1 + subscript); }

// What the stores hold before the file is opened: texts in the first slots,
// some of them released again to leave holes.
struct Before {
  std::vector<size_t> texts;
  std::vector<int> released;  // indexes into texts
};

void fill(StringStore& s, const Before& before) {
  for (size_t i = 0; i < before.texts.size(); ++i)
    s.store(slotOwner(static_cast<int>(1900 + i)), s.newTemporary(std::string(before.texts[i], 'b')));
  for (int i : before.released) s.release(slotOwner(1900 + i));
}

struct RoomCase {
  const char* what;
  Before before;
  std::vector<size_t> lines;  // read one after the other, into slots 1, 2, ...
  uint16_t error;             // raised by the last line, or 0
};

void expectSameStores(const StringStore& real, const StringStore& model) {
  for (Owner o = 1; o < real.firstTemporary() + StringStore::kTemporaries; ++o) {
    ASSERT_EQ(real.descriptor(o).length, model.descriptor(o).length) << "owner " << o;
    if (real.descriptor(o).length) {
      ASSERT_EQ(real.descriptor(o).offset, model.descriptor(o).offset) << "owner " << o;
    }
  }
  ASSERT_EQ(real.freeBytes(), model.freeBytes());
}

TEST(ReadLineRoom, EveryLineTakesTheRoomOfTheJoinRule) {
  const Before nothing;
  const Before holes{{300, 40, 5000, 40, 700, 40, 9000, 40}, {0, 2, 4, 6}};
  const Before crowded{{20000, 10, 8000, 10, 6000}, {0, 2}};
  const RoomCase cases[] = {
      {"short lines, one across a buffer's end", nothing, {0, 1, 254, 500, 100, 30}, 0},
      {"lines of whole pieces and between", nothing, {255, 256, 509, 510, 511, 1000}, 0},
      {"lines that meet the holes", holes, {254, 255, 4000, 12000, 20}, 0},
      {"the longest line beside two names", {{6, 7}, {}}, {25836}, 0},
      {"one byte more", {{6, 7}, {}}, {25837}, err::kOutOfStringSpace},
      {"a long line in a crowded store, compacting", crowded, {300, 7000}, 0},
      {"a long line that does not fit after all", crowded, {300, 23000}, err::kOutOfStringSpace},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.what);
    host::FakeDos dos;
    dos.setRecording(false);
    std::string data;
    for (size_t length : c.lines) data += std::string(length, 'q') + "\r\n";
    dos.addFile("C:\\IN.TXT", data);
    StringStore real(kRoomVariables);
    StringStore model(kRoomVariables);
    fill(real, c.before);
    fill(model, c.before);
    NullTextConsole console;
    Files files(dos, real, console, host::noSerialPorts());
    const uint32_t freeBefore = real.freeBytes();
    files.openChannel("in.txt", 1, -1, mode::kInput);
    model.allocateFileBlock(static_cast<uint16_t>(freeBefore - real.freeBytes()));
    for (size_t k = 0; k < c.lines.size(); ++k) {
      const Owner slot = slotOwner(static_cast<int>(k + 1));
      const bool last = k + 1 == c.lines.size();
      const uint16_t realError = errorOf([&] {
        files.selectInputChannel(1);
        files.readLine(slot);
      });
      const uint16_t modelError = errorOf([&] { replayLineRoom(model, slot, c.lines[k]); });
      ASSERT_EQ(realError, last ? c.error : 0) << "line " << k + 1;
      ASSERT_EQ(modelError, realError) << "line " << k + 1;
      if (!realError) {
        ASSERT_EQ(real.text(slot), std::string(c.lines[k], 'q'));
      }
      expectSameStores(real, model);
    }
    real.releaseTemporaries();
    model.releaseTemporaries();
    expectSameStores(real, model);
    const Owner probeReal = real.newTemporary(std::string(100, 'p'));
    const Owner probeModel = model.newTemporary(std::string(100, 'p'));
    EXPECT_EQ(real.descriptor(probeReal).offset, model.descriptor(probeModel).offset);
    real.check();
    model.check();
  }
}

}  // namespace
}  // namespace zolf::files
