// The words of a printer command, and the command seen through the file
// services: its input receives the bytes, the close waits for it, and one
// that fails or cannot start is reported.
#include "host/dos/printer_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "host/dos/posix_dos.h"
#include "testing/scratch_dir.h"

namespace zolf::host {
namespace {

namespace fs = std::filesystem;

TEST(PrinterCommand, WordsAreSplitOnBlanksWithoutQuoting) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"lp -d office", {"lp", "-d", "office"}},
      {"  lp\t-d  office  ", {"lp", "-d", "office"}},
      {"lp \"a b\" 'c d'", {"lp", "\"a", "b\"", "'c", "d'"}},
      {"tee x > /dev/null; rm -rf y", {"tee", "x", ">", "/dev/null;", "rm", "-rf", "y"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(commandWords(c.text), c.words) << c.text;
}

class PrinterCommandDos : public ::testing::Test {
 protected:
  void SetUp() override {
    dos_ = makePosixDos();
  }
  void TearDown() override {
    dos_.reset();
    ::unsetenv("ZOLF_LPT2");
  }
  std::string contents(const fs::path& path) { return readFile(path); }
  ScratchDir scratch_{"lpt"};
  std::unique_ptr<Dos> dos_;
};

TEST_F(PrinterCommandDos, BytesReachTheCommandAndTheCloseWaitsForIt) {
  const fs::path out = scratch_ / "printed";
  ::setenv("ZOLF_LPT2", ("|tee " + out.string()).c_str(), 1);
  uint16_t handle = 0;
  ASSERT_EQ(dos_->open("LPT2", OpenAccess::kWrite, &handle), doserr::kNone);
  bool remote = false;
  EXPECT_EQ(dos_->isRemote(handle, &remote), doserr::kNone);
  EXPECT_TRUE(remote);
  uint16_t written = 0;
  EXPECT_EQ(dos_->write(handle, reinterpret_cast<const uint8_t*>("page\r\n"), 6, &written), doserr::kNone);
  EXPECT_EQ(written, 6);
  EXPECT_EQ(dos_->close(handle), doserr::kNone);
  EXPECT_EQ(contents(out), "page\r\n");  // the command has ended
  // A printer command only prints: read, it gives no data and is not started.
  ::setenv("ZOLF_LPT2", ("|tee -a " + out.string()).c_str(), 1);
  ASSERT_EQ(dos_->open("LPT2", OpenAccess::kRead, &handle), doserr::kNone);
  uint8_t byte = 0;
  uint16_t got = 1;
  EXPECT_EQ(dos_->read(handle, &byte, 1, &got), doserr::kNone);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(dos_->close(handle), doserr::kNone);
  EXPECT_EQ(contents(out), "page\r\n");
}

TEST_F(PrinterCommandDos, BytesTheCommandNeverReadAreAWriteFaultAtTheClose) {
  for (const char* command : {"|true", "|sleep 1"}) {
    ::setenv("ZOLF_LPT2", command, 1);
    uint16_t handle = 0;
    ASSERT_EQ(dos_->open("LPT2", OpenAccess::kWrite, &handle), doserr::kNone);
    uint16_t written = 0;
    const uint16_t result = dos_->write(handle, reinterpret_cast<const uint8_t*>("page\r\n"), 6, &written);
    // "true" may have ended before the write: then the write is the fault.
    if (result == doserr::kNone) {
      EXPECT_EQ(dos_->close(handle), doserr::kGeneralFailure) << command;
    }
    EXPECT_EQ(dos_->lastFault().critical, criterr::kWriteFault) << command;
    if (result != doserr::kNone) dos_->close(handle);
  }
}

TEST_F(PrinterCommandDos, ACommandThatFailsIsAWriteFaultAtTheClose) {
  ::setenv("ZOLF_LPT2", "|false", 1);
  uint16_t handle = 0;
  ASSERT_EQ(dos_->open("C:\\LPT2.PRN", OpenAccess::kWrite, &handle), doserr::kNone);
  EXPECT_EQ(dos_->close(handle), doserr::kGeneralFailure);
  EXPECT_EQ(dos_->lastFault().critical, criterr::kWriteFault);
}

}  // namespace
}  // namespace zolf::host
