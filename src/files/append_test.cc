#include "files/files.h"

#include <gtest/gtest.h>

#include <string>

#include "files/channel.h"
#include "testing/fake_dos.h"
#include "testing/fake_serial_port.h"
#include "testing/fake_text_console.h"

namespace zolf::files {
namespace {

constexpr Owner kName = 1;

TEST(FilesAppend, AppendWithAShortRecordLengthFindsTheCtrlZWithinTheStore) {
  // The last 128 bytes are searched for a Ctrl-Z; a record length of 8 gives
  // a buffer far shorter than that, at the very top of the store. The block
  // and the texts around it must stay as they were.
  host::FakeDos dos;
  dos.addFile("C:\\LOG.TXT", std::string(200, 'a') + '\x1a' + std::string(99, 'z'));
  StringStore store(kName);
  NullTextConsole console;
  Files files(dos, store, console, host::noSerialPorts());
  store.store(kName, store.newTemporary(std::string_view("kept")));
  files.openChannel("log.txt", 2, 8, mode::kAppend);
  EXPECT_EQ(dos.position("C:\\LOG.TXT"), 200u);  // writing starts at the Ctrl-Z
  EXPECT_EQ(store.text(kName), "kept");
  store.check();
  files.closeAllChannels();
}

}  // namespace
}  // namespace zolf::files
