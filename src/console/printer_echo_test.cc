#include "console/printer_echo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "posix/dos/posix_dos.h"
#include "testing/fake_dos.h"
#include "testing/scratch_dir.h"
#include "testing/test_run_loop.h"

namespace zolf::console {
namespace {

namespace fs = std::filesystem;

void send(PrinterEcho& echo, const std::string& bytes) {
  for (char c : bytes) echo.put(static_cast<uint8_t>(c));
}

// The echo over the real file services, LPT1 mapped onto a file of a
// scratch directory.
class PrinterEchoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.enter();
    dos_ = host::makePosixDos(loop_);
  }
  void TearDown() override {
    ::unsetenv("ZOLF_LPT1");
    dos_.reset();
  }
  std::string contents(const fs::path& path) { return readFile(path); }
  std::vector<fs::path> entries() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(scratch_.path())) found.push_back(entry.path().filename());
    return found;
  }

  ScratchDir scratch_{"echo"};
  host::TestRunLoop loop_;
  std::unique_ptr<host::Dos> dos_;
};

TEST_F(PrinterEchoTest, AppendsThroughTheLineRules) {
  const fs::path printerFile = scratch_ / "printer.out";
  std::ofstream(printerFile, std::ios::binary) << "old\r\n";
  ::setenv("ZOLF_LPT1", printerFile.c_str(), 1);
  PrinterEcho echo(*dos_);
  send(echo, std::string(81, 'x') + "\r");
  echo.close();
  EXPECT_EQ(contents(printerFile), "old\r\n" + std::string(80, 'x') + "\r\nx\r\n");
  send(echo, "after the close\r");
  EXPECT_EQ(contents(printerFile), "old\r\n" + std::string(80, 'x') + "\r\nx\r\n") << "nothing after the close";
}

TEST_F(PrinterEchoTest, WithoutAPrinterTheBytesAreDroppedAndNothingIsMade) {
  // No printer mapped: the echo loses its bytes without a fault and leaves
  // nothing behind, no file named after the device among them.
  PrinterEcho none(*dos_);
  EXPECT_NO_THROW(send(none, "dropped\r"));
  EXPECT_NO_THROW(none.close());
  EXPECT_TRUE(entries().empty());
}

TEST(PrinterEcho, APrinterThatCannotBeOpenedIsAskedForOnce) {
  // The first echoed byte tries the printer; once it could not be opened the
  // bytes are dropped without asking DOS again, and nothing is written.
  host::FakeDos dos;
  PrinterEcho none(dos);
  send(none, "dropped\r");
  none.close();
  EXPECT_EQ(dos.count(host::FakeDos::Call::kOpen), 1u);
  EXPECT_EQ(dos.count(host::FakeDos::Call::kWrite), 0u);
  EXPECT_EQ(dos.count(host::FakeDos::Call::kCreate), 0u);
  EXPECT_FALSE(dos.exists(PrinterEcho::kPrinterPath));
}

}  // namespace
}  // namespace zolf::console
