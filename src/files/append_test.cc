#include "files/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "files/channel.h"
#include "runtime/run_error.h"

namespace zolf::files {
namespace {

/// One existing file of the given bytes; reads honour the size asked for.
class OneFileDos final : public host::Dos {
 public:
  std::string file;
  size_t at = 0;
  uint16_t open(const std::string&, host::OpenAccess, uint16_t* handle) override {
    *handle = 5;
    return 0;
  }
  uint16_t create(const std::string&, uint16_t*) override { return host::doserr::kAccessDenied; }
  uint16_t close(uint16_t) override { return 0; }
  uint16_t read(uint16_t, uint8_t* buffer, uint16_t size, uint16_t* got) override {
    const size_t n = std::min<size_t>(size, file.size() - at);
    std::memcpy(buffer, file.data() + at, n);
    at += n;
    *got = static_cast<uint16_t>(n);
    return 0;
  }
  uint16_t write(uint16_t, const uint8_t*, uint16_t size, uint16_t* written) override {
    *written = size;
    return 0;
  }
  uint16_t seek(uint16_t, uint8_t whence, int32_t offset, uint32_t* position) override {
    at = whence == 2 ? file.size() + offset : whence == 1 ? at + offset : static_cast<size_t>(offset);
    *position = static_cast<uint32_t>(at);
    return 0;
  }
  uint16_t deviceInfo(uint16_t, uint16_t* info) override {
    *info = 0;
    return 0;
  }
  uint16_t setRawMode(uint16_t) override { return 0; }
  uint16_t isRemote(uint16_t, bool* remote) override {
    *remote = false;
    return 0;
  }
  host::DosFault lastFault() override { return {}; }
  void resetDisks() override {}
  uint8_t currentDrive() override { return 2; }
  uint16_t diskFreeSpace(uint8_t) override { return 0; }
  uint16_t currentDirectory(uint8_t, std::string* directory) override {
    directory->clear();
    return 0;
  }
};

class NoConsole final : public TextConsole {
 public:
  void printItem(std::string_view) override {}
  void lineEnd() override {}
  void putChar(uint8_t) override {}
  int column() const override { return 0; }
  int width() const override { return 80; }
  void directOut(uint8_t) override {}
};

TEST(FilesAppend, AppendWithAShortRecordLengthFindsTheCtrlZWithinTheStore) {
  // The last 128 bytes are searched for a Ctrl-Z; a record length of 8 gives
  // a buffer far shorter than that, at the very top of the store. The block
  // and the texts around it must stay as they were.
  OneFileDos dos;
  dos.file = std::string(200, 'a') + '\x1a' + std::string(99, 'z');
  StringStore store;
  NoConsole console;
  Files files(dos, store, console);
  store.store(StringStore::kLoadName, store.newTemporary(std::string_view("kept")));
  files.openChannel("log.txt", 2, 8, mode::kAppend);
  EXPECT_EQ(dos.at, 200u);  // writing starts at the Ctrl-Z
  EXPECT_EQ(store.text(StringStore::kLoadName), "kept");
  store.check();
  files.closeAllChannels();
}

}  // namespace
}  // namespace zolf::files
