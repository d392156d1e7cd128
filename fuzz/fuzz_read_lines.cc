// Cutting the bytes of a file into lines: any file, read in requests of any
// size (a line end may fall across two reads), compared with a model of the
// line rules written here on its own: CR ends a line and takes one LF after
// it; LF belongs to the line, and so does a CR right after a run of LFs; NUL
// is dropped but stands between an LF and a CR; the first Ctrl-Z ends a disk
// file; the end-of-file test is true exactly when no byte is left. Each file
// is read a second time with an LF alone ending a line too (--lf): then CR
// and LF each end a line, and an LF right after the CR is part of that line
// end. The room each line takes in the store is compared with the join rule
// made on a store of its own: every text at the same place, the same room
// free.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "files/channel.h"
#include "files/files.h"
#include "shared/run_error.h"
#include "shared/string_store.h"
#include "testing/fake_dos.h"
#include "testing/fake_serial_port.h"
#include "testing/fake_text_console.h"
#include "testing/join_rule.h"

namespace {

struct Model {
  std::vector<std::string> lines;
  std::vector<bool> endAfter;  // the end-of-file test after each line
};

Model cutIntoLines(std::string data, bool characterDevice, bool lfEndsLine) {
  if (!characterDevice) {
    const size_t z = data.find('\x1A');
    if (z != std::string::npos) data.resize(z);
  }
  Model m;
  size_t i = 0;
  while (i < data.size()) {
    std::string line;
    enum { kPlain, kInLfRun } state = kPlain;
    for (;;) {
      if (i == data.size()) break;
      const char b = data[i++];
      if (b == '\0') {
        state = kPlain;
      } else if (b == '\n' && lfEndsLine) {
        break;
      } else if (b == '\r' && state == kPlain) {
        if (i < data.size() && data[i] == '\n') ++i;
        break;
      } else if (b == '\r') {
        line += b;
        state = kPlain;
      } else {
        line += b;
        state = b == '\n' ? kInLfRun : kPlain;
      }
    }
    m.lines.push_back(line);
    m.endAfter.push_back(i == data.size());
  }
  return m;
}

[[noreturn]] void fail(const char* what, size_t line) {
  std::fprintf(stderr, "mismatch: %s at line %zu\n", what, line);
  std::abort();
}

void readAsModelled(const uint8_t* data, size_t size, bool lfEndsLine) {
  // The file (or character device) is served in reads of at most a chosen
  // size; requests are not recorded.
  zolf::host::FakeDos dos;
  dos.setRecording(false);
  const uint8_t mode = data[0];
  const bool characterDevice = (mode & 0x80) != 0;
  const int limit = mode & 0x7F;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  zolf::host::FakeDos::Node& in = characterDevice ? dos.addDevice("C:\\IN.TXT") : dos.addFile("C:\\IN.TXT");
  in.data = bytes;
  in.readLimit = static_cast<uint16_t>(limit < 32 ? 512 : limit - 31);

  const Model model = cutIntoLines(bytes, characterDevice, lfEndsLine);

  // Two slots take the lines in turn, a third the read past the end.
  zolf::StringStore store(3);
  zolf::StringStore joinRule(3);
  zolf::files::NullTextConsole console;
  zolf::files::Files files(dos, store, console, zolf::host::noSerialPorts(), zolf::files::LineEnds{lfEndsLine});
  try {
    files.openChannel("in.txt", 1, -1, zolf::files::mode::kInput);
    joinRule.allocateFileBlock(static_cast<uint16_t>(zolf::StringStore::kFullSize - store.freeBytes()));
    size_t k = 0;
    if (files.endOfFile(1) != (model.lines.empty() ? -1 : 0)) fail("first end-of-file test", 0);
    while (k < model.lines.size()) {
      files.selectInputChannel(1);
      // Alternate two slots so that each store also releases an older line.
      const zolf::Owner slot = static_cast<zolf::Owner>(1 + k % 2);
      files.readLine(slot);
      if (store.text(slot) != model.lines[k]) fail("line text", k);
      store.check();
      zolf::replayLineRoom(joinRule, slot, model.lines[k].size());
      if (store.descriptor(slot).offset != joinRule.descriptor(slot).offset && !model.lines[k].empty())
        fail("place of the line in the store", k);
      if (store.freeBytes() != joinRule.freeBytes()) fail("room the line takes", k);
      const int end = files.endOfFile(1);
      if (end != (model.endAfter[k] ? -1 : 0)) fail("end-of-file test", k);
      ++k;
    }
    // Reading past the end raises 62 and stores nothing.
    files.selectInputChannel(1);
    try {
      files.readLine(3);
      fail("read past the end", k);
    } catch (const zolf::RunError& e) {
      if (e.code != zolf::err::kInputPastEndOfFile) fail("error past the end", k);
    }
    store.releaseTemporaries();
    files.closeAllChannels();
    store.check();
    // What stays stored is the last line read into each of the two slots.
    uint32_t room = 0;
    for (size_t j = model.lines.size() >= 2 ? model.lines.size() - 2 : 0; j < model.lines.size(); ++j)
      if (!model.lines[j].empty()) room += 2 + ((model.lines[j].size() + 1) & ~size_t{1});
    if (store.freeBytes() != zolf::StringStore::kFullSize - room) fail("room left in the store", k);
  } catch (const zolf::RunError& e) {
    std::fprintf(stderr, "unexpected run-time error %u\n", e.code);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  readAsModelled(data, size, false);
  readAsModelled(data, size, true);
  return 0;
}
