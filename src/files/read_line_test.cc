// The room reading takes in the string store, to the byte: every line read
// from a file is compared with the join rule made on a second store
// (testing/join_rule.h). Both stores must then hold every text at the same
// place, have the same room free, raise the same error, and place the next
// text at the same offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/files.h"
#include "testing/fake_dos.h"
#include "testing/fake_serial_port.h"
#include "testing/fake_text_console.h"
#include "testing/join_rule.h"
#include "testing/run_error_testing.h"

namespace zolf::files {
namespace {

// What the stores hold before the file is opened: texts in the first slots,
// some of them released again to leave holes.
struct Before {
  std::vector<size_t> texts;
  std::vector<int> released;  // indexes into texts
};

void fill(StringStore& s, const Before& before) {
  for (size_t i = 0; i < before.texts.size(); ++i)
    s.store(StringStore::slotOwner(static_cast<int>(1900 + i)), s.newTemporary(std::string(before.texts[i], 'b')));
  for (int i : before.released) s.release(StringStore::slotOwner(1900 + i));
}

struct RoomCase {
  const char* what;
  Before before;
  std::vector<size_t> lines;  // read one after the other, into slots 1, 2, ...
  uint16_t error;             // raised by the last line, or 0
};

void expectSameStores(const StringStore& real, const StringStore& model) {
  for (Owner o = 1; o < StringStore::kFirstTemporary + StringStore::kTemporaries; ++o) {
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
    StringStore real;
    StringStore model;
    fill(real, c.before);
    fill(model, c.before);
    NullTextConsole console;
    Files files(dos, real, console, host::noSerialPorts());
    const uint32_t freeBefore = real.freeBytes();
    files.openChannel("in.txt", 1, -1, mode::kInput);
    model.allocateFileBlock(static_cast<uint16_t>(freeBefore - real.freeBytes()));
    for (size_t k = 0; k < c.lines.size(); ++k) {
      const Owner slot = StringStore::slotOwner(static_cast<int>(k + 1));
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
