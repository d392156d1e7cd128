// The words of a printer command, and the command seen through the file
// services: its input receives the bytes, the close waits for it, and one
// that fails or cannot start is reported.
#include "posix/dos/printer_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "posix/dos/posix_dos.h"
#include "testing/scratch_dir.h"
#include "testing/test_run_loop.h"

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
    dos_ = makePosixDos(loop_);
  }
  void TearDown() override {
    dos_.reset();
    ::unsetenv("ZOLF_LPT2");
  }
  std::string contents(const fs::path& path) { return readFile(path); }
  ScratchDir scratch_{"lpt"};
  TestRunLoop loop_;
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

// A printer command that never reads its input, held by a FIFO of the
// test: it reads the FIFO instead, and ends well once the test has written
// a byte into it.
TEST_F(PrinterCommandDos, BytesTheCommandNeverReadAreAWriteFaultAtTheClose) {
  const fs::path gate = scratch_ / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  // Held for reading and writing, the FIFO lets the command open it at once
  // and keeps it waiting there for the byte.
  const int held = ::open(gate.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ::setenv("ZOLF_LPT2", ("|head -c 1 " + gate.string()).c_str(), 1);
  uint16_t handle = 0;
  ASSERT_EQ(dos_->open("LPT2", OpenAccess::kWrite, &handle), doserr::kNone);
  uint16_t written = 0;
  EXPECT_EQ(dos_->write(handle, reinterpret_cast<const uint8_t*>("page\r\n"), 6, &written), doserr::kNone);
  EXPECT_EQ(written, 6);
  ASSERT_EQ(::write(held, "x", 1), 1);  // the command ends, its input unread
  EXPECT_EQ(dos_->close(handle), doserr::kGeneralFailure);
  EXPECT_EQ(dos_->lastFault().critical, criterr::kWriteFault);
  ::close(held);
}

// A printer command that has closed its input before the write: the write
// itself is the fault. The command tells it through a FIFO the test waits
// on.
TEST_F(PrinterCommandDos, BytesToACommandThatClosedItsInputAreAWriteFault) {
  constexpr int kBoundMs = 10000;
  const fs::path told = scratch_ / "told";
  ASSERT_EQ(::mkfifo(told.c_str(), 0600), 0);
  const int held = ::open(told.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const fs::path script = scratch_ / "closes-input";
  writeFile(script, "exec 0<&-\necho closed >\"$1\"\n");
  ::setenv("ZOLF_LPT2", ("|sh " + script.string() + " " + told.string()).c_str(), 1);
  uint16_t handle = 0;
  ASSERT_EQ(dos_->open("LPT2", OpenAccess::kWrite, &handle), doserr::kNone);
  pollfd ready = {held, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, kBoundMs), 1) << "the command closed its input";
  char line[16];
  ASSERT_GT(::read(held, line, sizeof line), 0);
  uint16_t written = 0;
  EXPECT_EQ(dos_->write(handle, reinterpret_cast<const uint8_t*>("page\r\n"), 6, &written), doserr::kGeneralFailure);
  EXPECT_EQ(dos_->lastFault().critical, criterr::kWriteFault);
  dos_->close(handle);
  ::close(held);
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
