// Channels over a fake of the file services: the faults that a real host
// cannot be made to produce on demand, and what each leaves behind.
#include "files/files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/case_names.h"
#include "testing/fake_dos.h"
#include "testing/fake_serial_port.h"
#include "testing/fake_text_console.h"
#include "testing/run_error_testing.h"

namespace zolf::files {
namespace {

// The one string owner the tests use: readLine leaves the line it read here, and store.text(kLine)
// gives it back for comparison.
constexpr Owner kLine = 1;

using host::FakeDos;
using Call = FakeDos::Call;
namespace criterr = host::criterr;
namespace doserr = host::doserr;
namespace exterr = host::exterr;

// These names appear in traces and inside generated test names, where gtest allows letters, digits
// and underscores but no spaces. A value outside the four cases is called "binary".
const char* modeName(uint8_t m) {
  switch (m) {
    case mode::kInput: return "input";
    case mode::kOutput: return "output";
    case mode::kRandom: return "random";
    case mode::kAppend: return "append";
    default: return "binary";
  }
}

// Each test gets a new fixture, so no channel or file carries over from one test to the next. The
// helpers turn a raised run error into its number and give 0 when nothing was raised, so a test
// can compare success and failure in the same way.
class FilesTest : public ::testing::Test {
 protected:
  uint16_t open(const std::string& name, int number, uint8_t m) {
    return errorOf([&] { files.openChannel(name, number, -1, m); });
  }
  uint16_t close(int number) {
    return errorOf([&] { files.closeChannel(number); });
  }
  // Selecting and writing share one errorOf, so an error raised by the selection means that
  // nothing is written. The line end is added by writeTextLine and is not part of the text passed
  // in.
  uint16_t writeLine(int number, const std::string& text) {
    return errorOf([&] {
      files.selectOutputChannel(number);
      files.writeTextLine(std::string_view(text));
    });
  }
  // The return value is the error, not the answer. The answer goes to *result, and only when the
  // call raised nothing; after an error *result keeps its former value, so a caller must test the
  // error first.
  uint16_t endOfFile(int number, int* result = nullptr) {
    return errorOf([&] {
      const int r = files.endOfFile(number);
      if (result) *result = r;
    });
  }

  // The order of these members matters: files is built from the three above it, so they have to be
  // constructed before it and destroyed after it.
  FakeDos dos;
  StringStore store{kLine};
  RecordingTextConsole console;
  Files files{dos, store, console, host::noSerialPorts()};
};

// --- The same file twice ------------------------------------------------------

TEST_F(FilesTest, SameFileOpenTwice) {
  struct Case {
    uint8_t first;
    uint8_t second;
    uint16_t error;
  };
  // Input and random access may share a file in either order. As soon as one side of the pair is
  // output or append, the second open is refused, whichever of the two came first.
  const Case cases[] = {
      {mode::kInput, mode::kInput, 0},
      {mode::kInput, mode::kRandom, 0},
      {mode::kRandom, mode::kInput, 0},
      {mode::kRandom, mode::kRandom, 0},
      {mode::kInput, mode::kOutput, err::kFileAlreadyOpen},
      {mode::kInput, mode::kAppend, err::kFileAlreadyOpen},
      {mode::kOutput, mode::kInput, err::kFileAlreadyOpen},
      {mode::kOutput, mode::kOutput, err::kFileAlreadyOpen},
      {mode::kAppend, mode::kRandom, err::kFileAlreadyOpen},
      {mode::kRandom, mode::kOutput, err::kFileAlreadyOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(modeName(c.first)) + " then " + modeName(c.second));
    // Each row gets its own DOS, store and channels, because a row ends with its channels still
    // open and they would conflict with the opens of the next row.
    FakeDos fresh;
    StringStore freshStore{kLine};
    Files channels(fresh, freshStore, console, host::noSerialPorts());
    fresh.addFile("C:\\DATA.TXT", "old");
    ASSERT_EQ(errorOf([&] { channels.openChannel("data.txt", 1, -1, c.first); }), 0);
    // Counted after the first open has succeeded, so an unchanged count later proves that the
    // second open sent no request of its own.
    const size_t opens = fresh.count(Call::kOpen);
    // The same file in another spelling of its name.
    EXPECT_EQ(errorOf([&] { channels.openChannel("C:\\.\\DATA.txt", 2, -1, c.second); }), c.error);
    EXPECT_EQ(channels.isOpen(2), c.error == 0);
    if (c.error) {
      EXPECT_EQ(fresh.count(Call::kOpen), opens);  // refused before DOS is asked
      // The one handle left is that of channel 1: the refusal neither closes it nor leaks another.
      EXPECT_EQ(fresh.openHandles(), 1u);
    }
    // This holds even for the rows that open for output first. Opening does not shorten an
    // existing file; the cut waits for the first write-out, and nothing has been written here.
    EXPECT_EQ(fresh.contents("C:\\DATA.TXT"), "old");
  }
}

// A number already in use raises the same error as a file already open, though b.txt itself is
// free: on number 1 it is refused, on number 2 it opens while a.txt is still open for output.
TEST_F(FilesTest, ChannelNumberInUseAndOtherFilesAreNoConflict) {
  dos.addFile("C:\\A.TXT");
  dos.addFile("C:\\B.TXT");
  ASSERT_EQ(open("a.txt", 1, mode::kOutput), 0);
  EXPECT_EQ(open("b.txt", 1, mode::kInput), err::kFileAlreadyOpen);
  EXPECT_EQ(open("b.txt", 2, mode::kOutput), 0);
  // A device opened by a plain name is no file that is open twice.
  dos.addDevice("C:\\NUL", host::devinfo::kNul);
  EXPECT_EQ(open("nul", 3, mode::kOutput), 0);
  EXPECT_EQ(open("nul", 4, mode::kOutput), err::kFileAlreadyOpen);
}

// --- Failed opens ---------------------------------------------------------------

struct OpenFailureCase {
  uint8_t mode;
  host::DosFault fault;
  uint16_t error;
  // The number of resets the fake must have counted after the open. In the table it is 1 for the
  // write-protect critical error and 0 for the other rows.
  int resets;
};

// gtest finds this function by argument-dependent lookup, so it has to stay in the namespace of
// its type. Without it a failing case would be shown as raw bytes.
void PrintTo(const OpenFailureCase& c, std::ostream* out) {
  *out << modeName(c.mode) << ", ";
  testing::describeFault(c.fault, *out);
  *out << ": error " << c.error << ", resets " << c.resets;
}

class FirstOpenFailure : public FilesTest, public ::testing::WithParamInterface<OpenFailureCase> {};

// No data.txt exists here, yet no create may follow. For output, a create comes only after an open
// that reports a missing file; the output rows fail in other ways, so the error is raised at once
// and the directory stays as it was.
TEST_P(FirstOpenFailure, RaisesItsErrorAndLeavesNothing) {
  const OpenFailureCase& c = GetParam();
  // Without a third argument the fault hits the first call of its kind; a number there lets that
  // many calls through first.
  dos.failCall(Call::kOpen, c.fault);
  EXPECT_EQ(open("data.txt", 1, c.mode), c.error);
  EXPECT_FALSE(files.isOpen(1));
  EXPECT_EQ(dos.openHandles(), 0u);
  EXPECT_EQ(dos.count(Call::kCreate), 0u);
  EXPECT_FALSE(dos.exists("C:\\DATA.TXT"));
  EXPECT_EQ(dos.resets(), c.resets);
}

// A plain access-denied code is not enough to choose the error: the extended code decides. With a
// sharing or lock violation it becomes permission denied, otherwise a path/file access error. The
// mode matters too: an invalid-function code means file not found for input but too many files for
// output.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstOpenFailure,
    ::testing::Values(
        OpenFailureCase{mode::kInput, FakeDos::plain(doserr::kFileNotFound, 2), err::kFileNotFound, 0},
        OpenFailureCase{mode::kInput, FakeDos::plain(doserr::kPathNotFound, 3), err::kPathNotFound, 0},
        OpenFailureCase{mode::kInput, FakeDos::plain(doserr::kTooManyOpenFiles, 4), err::kTooManyFiles, 0},
        OpenFailureCase{mode::kInput, FakeDos::plain(doserr::kAccessDenied, exterr::kAccessDenied),
                        err::kPathFileAccessError, 0},
        OpenFailureCase{mode::kInput, FakeDos::plain(doserr::kAccessDenied, exterr::kSharingViolation),
                        err::kPermissionDenied, 0},
        OpenFailureCase{mode::kInput, FakeDos::plain(doserr::kAccessDenied, exterr::kLockViolation),
                        err::kPermissionDenied, 0},
        OpenFailureCase{mode::kInput, FakeDos::plain(doserr::kInvalidFunction, 1), err::kFileNotFound, 0},
        OpenFailureCase{mode::kOutput, FakeDos::plain(doserr::kPathNotFound, 3), err::kPathNotFound, 0},
        OpenFailureCase{mode::kOutput, FakeDos::plain(doserr::kTooManyOpenFiles, 4), err::kTooManyFiles, 0},
        OpenFailureCase{mode::kOutput, FakeDos::plain(doserr::kAccessDenied, exterr::kAccessDenied),
                        err::kPathFileAccessError, 0},
        OpenFailureCase{mode::kOutput, FakeDos::plain(doserr::kAccessDenied, exterr::kLockViolation),
                        err::kPermissionDenied, 0},
        OpenFailureCase{mode::kOutput, FakeDos::plain(doserr::kInvalidFunction, 1), err::kTooManyFiles, 0},
        OpenFailureCase{mode::kOutput, FakeDos::critical(criterr::kWriteProtected, true), err::kPermissionDenied,
                        1},
        OpenFailureCase{mode::kInput, FakeDos::critical(criterr::kNotReady, true), err::kDiskNotReady, 0},
        OpenFailureCase{mode::kInput, FakeDos::critical(criterr::kUnknownUnit, false), err::kDeviceUnavailable,
                        0}),
    [](const auto& info) { return testing::caseName(modeName(info.param.mode), 0) + testing::faultName(info.param.fault); });

// Serves both the failing create and the failing open after it. It needs no mode, since both
// suites open for output.
struct CreateFailureCase {
  host::DosFault fault;
  uint16_t error;
};

void PrintTo(const CreateFailureCase& c, std::ostream* out) {
  testing::describeFault(c.fault, *out);
  *out << ": error " << c.error;
}

// The name comes from the fault alone, so within one suite no two rows may have the same fault:
// gtest insists on unique test names.
std::string createFailureName(const ::testing::TestParamInfo<CreateFailureCase>& info) {
  return testing::faultName(info.param.fault);
}

class CreateFailure : public FilesTest, public ::testing::WithParamInterface<CreateFailureCase> {};

// The way to the create needs no preparation: new.txt does not exist, so the first open reports it
// missing and the output open goes on to create it. That create is the call that fails.
TEST_P(CreateFailure, RaisesItsErrorAndMakesNothing) {
  dos.failCall(Call::kCreate, GetParam().fault);
  EXPECT_EQ(open("new.txt", 1, mode::kOutput), GetParam().error);
  EXPECT_FALSE(files.isOpen(1));
  EXPECT_FALSE(dos.exists("C:\\NEW.TXT"));
  EXPECT_EQ(dos.openHandles(), 0u);
}

// Access denied has a third meaning at a create: with the extended code for no directory entry it
// is reported as too many files. The sharing and lock codes keep the meaning they have at an open.
INSTANTIATE_TEST_SUITE_P(
    Table, CreateFailure,
    ::testing::Values(
        CreateFailureCase{FakeDos::plain(doserr::kAccessDenied, exterr::kNoDirectoryEntry), err::kTooManyFiles},
        CreateFailureCase{FakeDos::plain(doserr::kAccessDenied, exterr::kAccessDenied), err::kPathFileAccessError},
        // A file made and locked by another program meanwhile: locked as at the open.
        CreateFailureCase{FakeDos::plain(doserr::kAccessDenied, exterr::kSharingViolation), err::kPermissionDenied},
        CreateFailureCase{FakeDos::plain(doserr::kAccessDenied, exterr::kLockViolation), err::kPermissionDenied},
        CreateFailureCase{FakeDos::plain(doserr::kFileNotFound, 2), err::kFileNotFound},
        CreateFailureCase{FakeDos::plain(doserr::kPathNotFound, 3), err::kPathNotFound},
        CreateFailureCase{FakeDos::plain(doserr::kTooManyOpenFiles, 4), err::kTooManyFiles},
        CreateFailureCase{FakeDos::critical(criterr::kWriteProtected, true), err::kPermissionDenied}),
    createFailureName);

class SecondOpenFailure : public FilesTest, public ::testing::WithParamInterface<CreateFailureCase> {};

// An output open of a new name takes three steps: an open that finds nothing, a create whose
// handle is closed again, and a second open. The fault hits the third step, when the file already
// exists, and the empty file is not removed again.
TEST_P(SecondOpenFailure, KeepsTheEmptyCreatedFile) {
  dos.failCall(Call::kOpen, GetParam().fault, 1);  // the first open finds no file
  EXPECT_EQ(open("new.txt", 1, mode::kOutput), GetParam().error);
  EXPECT_FALSE(files.isOpen(1));
  EXPECT_EQ(dos.count(Call::kCreate), 1u);
  ASSERT_TRUE(dos.exists("C:\\NEW.TXT"));
  EXPECT_EQ(dos.contents("C:\\NEW.TXT"), "");
  EXPECT_EQ(dos.openHandles(), 0u);  // the handle of the create was closed at once
}

// Path not found becomes too many files here, while the same fault at the first open or at the
// create stays path not found. The step that failed therefore has to be known when the error is
// chosen.
INSTANTIATE_TEST_SUITE_P(
    Table, SecondOpenFailure,
    ::testing::Values(
        CreateFailureCase{FakeDos::plain(doserr::kFileNotFound, 2), err::kFileNotFound},
        CreateFailureCase{FakeDos::plain(doserr::kAccessDenied, exterr::kAccessDenied), err::kPathFileAccessError},
        CreateFailureCase{FakeDos::plain(doserr::kAccessDenied, exterr::kSharingViolation), err::kPermissionDenied},
        CreateFailureCase{FakeDos::plain(doserr::kPathNotFound, 3), err::kTooManyFiles},
        CreateFailureCase{FakeDos::plain(doserr::kTooManyOpenFiles, 4), err::kTooManyFiles},
        CreateFailureCase{FakeDos::critical(criterr::kNotReady, true), err::kDiskNotReady}),
    createFailureName);

// The switch to raw mode comes after DOS has handed out a handle. When it fails, the open has to
// give that handle back itself, since no channel exists that a later close could release.
TEST_F(FilesTest, FailedSwitchToRawModeClosesTheDevice) {
  dos.addDevice("C:\\LINE");
  // The fault is used up by one call, which is why the second open below succeeds without any
  // clearing.
  dos.failCall(Call::kSetRawMode, FakeDos::plain(doserr::kInvalidFunction, 1));
  EXPECT_EQ(open("line", 1, mode::kOutput), err::kDeviceIoError);
  EXPECT_FALSE(files.isOpen(1));
  EXPECT_EQ(dos.openHandles(), 0u);
  // The next open of the same number finds it free.
  EXPECT_EQ(open("line", 1, mode::kOutput), 0);
}

// --- Character devices opened by a plain name ---------------------------------

TEST_F(FilesTest, DeviceByPlainNameIsRawWithAOneByteBuffer) {
  const std::string path = "C:\\LINE";
  dos.addDevice(path).data = "ab\r\n";
  // The first request of a kind made since the request numbered from.
  auto firstSince = [&](size_t from, Call call) -> const FakeDos::Request* {
    // The log keeps growing across the modes, so the search starts at an index noted earlier;
    // otherwise it would find requests of a previous round. The pointer leads into the log and is
    // used before the next request is made.
    for (size_t i = from; i < dos.requests().size(); ++i)
      if (dos.requests()[i].call == call) return &dos.requests()[i];
    // Nothing found is a valid answer: the check that no seek was made relies on it.
    return nullptr;
  };
  for (uint8_t m : {mode::kInput, mode::kOutput, mode::kAppend, mode::kRandom}) {
    SCOPED_TRACE(modeName(m));
    const size_t from = dos.requests().size();
    ASSERT_EQ(open("line", 1, m), 0);
    // The handle is taken from the logged open, because Files does not hand it out. With it the
    // test asks the fake directly whether the raw bit is set.
    const FakeDos::Request* opened = firstSince(from, Call::kOpen);
    ASSERT_NE(opened, nullptr);
    uint16_t info = 0;
    dos.deviceInfo(opened->handle, &info);
    EXPECT_TRUE(info & host::devinfo::kRaw);
    // Appending looks for no end on a device.
    EXPECT_EQ(firstSince(from, Call::kSeek), nullptr);
    // Through a buffer of one byte, or a record of 128 for random access.
    const size_t transfers = dos.requests().size();
    // Random access is tested on the reading side together with input. Both deliver the same line
    // "ab"; what differs is the size of the request that fetched it.
    if (m == mode::kInput || m == mode::kRandom) {
      ASSERT_EQ(errorOf([&] {
                  files.selectInputChannel(1);
                  files.readLine(kLine);
                }),
                0);
      EXPECT_EQ(store.text(kLine), "ab");
      const FakeDos::Request* read = firstSince(transfers, Call::kRead);
      ASSERT_NE(read, nullptr);
      // The size asked for is the size of the buffer, not of the data: the random channel asks for
      // 128 bytes although the device holds only the four bytes of "ab" and its line end.
      EXPECT_EQ(read->size, m == mode::kRandom ? 128 : 1);
    } else {
      ASSERT_EQ(writeLine(1, "ab"), 0);
      const FakeDos::Request* write = firstSince(transfers, Call::kWrite);
      ASSERT_NE(write, nullptr);
      EXPECT_EQ(write->size, 1);
    }
    // Number 1 has to be free again before the next mode opens it.
    ASSERT_EQ(close(1), 0);
  }
  // Opened for output or append, a device is never cut to length 0.
  for (uint16_t size : dos.writeSizes(path)) EXPECT_NE(size, 0);
}

TEST_F(FilesTest, DeviceOutputLeavesAtEachLineEndWithoutCtrlZ) {
  dos.addDevice("C:\\LINE");
  ASSERT_EQ(open("line", 1, mode::kOutput), 0);
  // The literal is split because a hex escape takes in all the hex digits that follow: written in
  // one piece, \x1ab would be a single, oversized escape. The Ctrl-Z between a and b is dropped on
  // its way out.
  ASSERT_EQ(writeLine(1, "a\x1a" "b"), 0);
  EXPECT_EQ(dos.contents("C:\\LINE"), "ab\r\n");  // written at the end of the line
  // 600 bytes are more than the 512 a disk file collects before it writes, yet the whole line and
  // its end are on the device before the close.
  ASSERT_EQ(writeLine(1, std::string(600, 'x')), 0);
  EXPECT_EQ(dos.contents("C:\\LINE"), "ab\r\n" + std::string(600, 'x') + "\r\n");
  ASSERT_EQ(close(1), 0);
  // A DOS write of 0 bytes cuts a file at the current position. A disk file opened for output
  // needs that request; a device must not be sent it.
  for (uint16_t size : dos.writeSizes("C:\\LINE")) EXPECT_NE(size, 0);  // never cut
}

// A Ctrl-Z from a device is an ordinary byte and ends nothing. The data gives two lines, the first
// with the Ctrl-Z inside it; the second, "c", has no line end and is closed by the end of the
// data.
TEST_F(FilesTest, DeviceInputDeliversCtrlZ) {
  dos.addDevice("C:\\LINE").data = "a\x1a" "b\r\nc";
  ASSERT_EQ(open("line", 1, mode::kInput), 0);
  std::string lines;
  int atEnd = 0;
  // The error is tested before atEnd, so a failing test for the end also leaves the loop instead
  // of running on; the comparison after it would then show the missing lines.
  while (endOfFile(1, &atEnd) == 0 && atEnd == 0) {
    files.selectInputChannel(1);
    files.readLine(kLine);
    lines += std::string(store.text(kLine)) + "|";
  }
  EXPECT_EQ(lines, "a\x1a" "b|c|");
}

TEST_F(FilesTest, ShortWritesOnDevices) {
  // One byte short is accepted on the console output device only.
  struct Case {
    uint16_t info;
    uint16_t error;
  };
  // The bit for console output is what excuses a short write. The bit for console input does not,
  // nor does a device with neither bit.
  for (const Case& c : {Case{host::devinfo::kConsoleOut, 0}, Case{0, err::kDeviceIoError},
                        Case{host::devinfo::kConsoleIn, err::kDeviceIoError}}) {
    SCOPED_TRACE(c.info);
    // The device is declared anew in each round with that round's bits. Since a device is written
    // one byte at a time, one byte short means that 0 of 1 were taken.
    dos.addDevice("C:\\LINE", c.info).shortBy = 1;
    ASSERT_EQ(open("line", 1, mode::kOutput), 0);
    EXPECT_EQ(writeLine(1, "ab"), c.error);
    EXPECT_EQ(files.isOpen(1), c.error == 0);  // a short write closes the channel
    // Closes the channel that the accepted row left open, so that number 1 is free for the next
    // round. After a refused row the channel is already gone.
    files.closeAllChannels();
    EXPECT_EQ(dos.openHandles(), 0u);
  }
}

// --- Reading --------------------------------------------------------------------

struct ReadFailureCase {
  // Used as the test's name, so it has to be unique in the table and made of letters and digits.
  const char* what;
  bool device;
  host::DosFault fault;
  uint16_t error;
};

void PrintTo(const ReadFailureCase& c, std::ostream* out) {
  *out << c.what << (c.device ? " (device), " : ", ");
  testing::describeFault(c.fault, *out);
  *out << ": error " << c.error;
}

class ReadFailure : public FilesTest, public ::testing::WithParamInterface<ReadFailureCase> {};

// A failed read is no reason to close: the error is raised, but the channel and its handle live
// on, and the later close succeeds and writes nothing to the file.
TEST_P(ReadFailure, RaisesItsErrorAndKeepsTheChannel) {
  const ReadFailureCase& c = GetParam();
  if (c.device)
    dos.addDevice("C:\\DATA.TXT").data = "abc";
  else
    dos.addFile("C:\\DATA.TXT", "abc");
  ASSERT_EQ(open("data.txt", 1, mode::kInput), 0);
  dos.failCall(Call::kRead, c.fault);
  // The test for the end of the file has to read to find out whether a byte follows, so a read
  // fault already shows here, before any line is asked for.
  EXPECT_EQ(endOfFile(1), c.error);
  // Only the write-protect critical error leads to a reset, on reading as well as on opening.
  EXPECT_EQ(dos.resets(), c.fault.critical == criterr::kWriteProtected ? 1 : 0);
  // The channel stays open until it is closed; the file is untouched.
  EXPECT_TRUE(files.isOpen(1));
  EXPECT_EQ(close(1), 0);
  EXPECT_EQ(dos.openHandles(), 0u);
  EXPECT_EQ(dos.contents("C:\\DATA.TXT"), "abc");
}

// The flag given to critical() tells a disk from a character device, and the same code can mean
// different errors: not ready is disk not ready on a disk but a device timeout on a device. A
// general failure is a device I/O error unless its extended code names a sharing or lock
// violation; then it is permission denied.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadFailure,
    ::testing::Values(
        ReadFailureCase{"sharing", false, FakeDos::critical(criterr::kGeneralFailure, true, exterr::kSharingViolation),
                        err::kPermissionDenied},
        ReadFailureCase{"lock", false, FakeDos::critical(criterr::kGeneralFailure, true, exterr::kLockViolation),
                        err::kPermissionDenied},
        ReadFailureCase{"protected", false, FakeDos::critical(criterr::kWriteProtected, true), err::kPermissionDenied},
        ReadFailureCase{"unit", false, FakeDos::critical(criterr::kUnknownUnit, true), err::kDeviceUnavailable},
        ReadFailureCase{"paper", true, FakeDos::critical(criterr::kOutOfPaper, false), err::kOutOfPaper},
        ReadFailureCase{"fault", true, FakeDos::critical(criterr::kWriteFault, false), err::kDeviceFault},
        ReadFailureCase{"diskNotReady", false, FakeDos::critical(criterr::kNotReady, true), err::kDiskNotReady},
        ReadFailureCase{"deviceNotReady", true, FakeDos::critical(criterr::kNotReady, false), err::kDeviceTimeout},
        ReadFailureCase{"media", false, FakeDos::critical(criterr::kUnknownMedia, true), err::kDiskMediaError},
        ReadFailureCase{"deviceMedia", true, FakeDos::critical(criterr::kUnknownMedia, false), err::kDeviceIoError},
        ReadFailureCase{"crc", false, FakeDos::critical(criterr::kCrcError, true), err::kDeviceIoError},
        ReadFailureCase{"general", true, FakeDos::critical(criterr::kGeneralFailure, false), err::kDeviceIoError},
        ReadFailureCase{"plainDevice", true, FakeDos::plain(doserr::kAccessDenied, exterr::kAccessDenied),
                        err::kDeviceIoError},
        ReadFailureCase{"plainLocked", false, FakeDos::plain(doserr::kAccessDenied, exterr::kLockViolation),
                        err::kPermissionDenied},
        ReadFailureCase{"plainFile", false, FakeDos::plain(doserr::kAccessDenied, exterr::kAccessDenied),
                        err::kPathFileAccessError}),
    [](const ::testing::TestParamInfo<ReadFailureCase>& info) { return std::string(info.param.what); });

// --- Writing out ------------------------------------------------------------------

struct WriteFailureCase {
  const char* what;
  bool device;
  host::DosFault fault;
  uint16_t error;
};

void PrintTo(const WriteFailureCase& c, std::ostream* out) {
  *out << c.what << (c.device ? " (device), " : ", ");
  testing::describeFault(c.fault, *out);
  *out << ": error " << c.error;
}

class WriteFailure : public FilesTest, public ::testing::WithParamInterface<WriteFailureCase> {};

// The failed bytes are dropped from the buffer when the error is raised. If they stayed, the close
// would offer them again and could fail a second time, or put them in the file after the program
// had been told they were not written.
TEST_P(WriteFailure, BytesOfAFailedWriteAreNotOfferedAgain) {
  const WriteFailureCase& c = GetParam();
  if (c.device)
    dos.addDevice("C:\\OUT.TXT");
  else
    dos.addFile("C:\\OUT.TXT", "old");
  ASSERT_EQ(open("out.txt", 1, mode::kOutput), 0);
  // A file's first write-out is the cut (0 bytes), then the 512 bytes; a
  // device writes each byte.
  dos.failCall(Call::kWrite, c.fault, c.device ? 0 : 1);
  // The line is 602 bytes with its end. On a file the error comes when the first 512 are written
  // out, and it breaks the line off, so the remaining 90 never reach the buffer.
  EXPECT_EQ(writeLine(1, std::string(600, 'x')), c.error);
  EXPECT_TRUE(files.isOpen(1));  // it stays open until it is closed
  EXPECT_EQ(close(1), 0);
  EXPECT_EQ(dos.openHandles(), 0u);
  if (!c.device) {
    EXPECT_EQ(dos.contents("C:\\OUT.TXT"), "");  // cut, and the 512 bytes are gone
  }
}

// The extended code separates these cases as it does at an open: locked and shared give permission
// denied, plain denial a path/file access error. On a device the same plain denial is a device I/O
// error.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteFailure,
    ::testing::Values(
        WriteFailureCase{"denied", false, FakeDos::plain(doserr::kAccessDenied, exterr::kAccessDenied),
                         err::kPathFileAccessError},
        WriteFailureCase{"locked", false, FakeDos::plain(doserr::kAccessDenied, exterr::kLockViolation),
                         err::kPermissionDenied},
        WriteFailureCase{"shared", false, FakeDos::plain(doserr::kAccessDenied, exterr::kSharingViolation),
                         err::kPermissionDenied},
        WriteFailureCase{"protected", false, FakeDos::critical(criterr::kWriteProtected, true),
                         err::kPermissionDenied},
        WriteFailureCase{"device", true, FakeDos::plain(doserr::kAccessDenied, exterr::kAccessDenied),
                         err::kDeviceIoError},
        WriteFailureCase{"deviceFault", true, FakeDos::critical(criterr::kWriteFault, false), err::kDeviceFault}),
    [](const ::testing::TestParamInfo<WriteFailureCase>& info) { return std::string(info.param.what); });

// The cut fails at the first write-out, while a long line is written or at
// the close of a short copy: none of the new bytes goes over the old ones,
// then or later.
class FailedCut : public FilesTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(FailedCut, LeavesTheOldContent) {
  dos.addFile("C:\\OUT.TXT", "old content");
  ASSERT_EQ(open("out.txt", 1, mode::kOutput), 0);
  dos.failCall(Call::kWrite, FakeDos::plain(doserr::kAccessDenied, exterr::kAccessDenied));
  // One errorOf spans the writing and the close, because the length decides which of them raises
  // the error; after an error in writeTextLine the close here is skipped.
  const uint16_t error = errorOf([&] {
    files.selectOutputChannel(1);
    files.writeTextLine(std::string(GetParam(), 'z'));
    files.closeChannel(1);
  });
  EXPECT_EQ(error, err::kPathFileAccessError);
  // After the long line the channel may still be open with its cut not done. This close must not
  // write new bytes over the old content.
  files.closeAllChannels();
  EXPECT_EQ(dos.contents("C:\\OUT.TXT"), "old content");
  EXPECT_EQ(dos.openHandles(), 0u);
  for (uint16_t size : dos.writeSizes("C:\\OUT.TXT")) EXPECT_EQ(size, 0);  // only the cut was asked
}

// 600 bytes overfill the 512-byte buffer, so the cut is tried and fails during the write. 10 bytes
// and the line end make 12, which stay in the buffer until the close tries the cut.
INSTANTIATE_TEST_SUITE_P(WhileWritingOrAtTheClose, FailedCut, ::testing::Values(600, 10));

// A full disk differs from the other write errors: it closes the channel. The old content is cut
// first, then 100 of the 512 bytes offered fit; those stay in the file, and the rest is not kept
// for a later try.
TEST_F(FilesTest, FullDiskClosesTheChannelAndKeepsWhatWasWritten) {
  dos.addFile("C:\\OUT.TXT", "old content").capacity = 100;
  ASSERT_EQ(open("out.txt", 1, mode::kOutput), 0);
  EXPECT_EQ(writeLine(1, std::string(600, 'y')), err::kDiskFull);
  EXPECT_FALSE(files.isOpen(1));
  EXPECT_EQ(dos.openHandles(), 0u);
  EXPECT_EQ(dos.contents("C:\\OUT.TXT"), std::string(100, 'y'));
  files.closeAllChannels();  // nothing is left to write
  EXPECT_EQ(dos.contents("C:\\OUT.TXT"), std::string(100, 'y'));
}

// "ab" and its line end are 4 bytes and stay in the buffer, so writeLine reports no error. The
// close offers them to a file that holds 3; the line feed is lost, and the channel is released in
// spite of the error.
TEST_F(FilesTest, FullDiskAtTheClose) {
  dos.addFile("C:\\OUT.TXT").capacity = 3;
  ASSERT_EQ(open("out.txt", 1, mode::kOutput), 0);
  ASSERT_EQ(writeLine(1, "ab"), 0);
  EXPECT_EQ(errorOf([&] { files.closeAllChannels(); }), err::kDiskFull);
  EXPECT_FALSE(files.isOpen(1));
  EXPECT_EQ(dos.contents("C:\\OUT.TXT"), "ab\r");
}

// --- Closing ----------------------------------------------------------------------

struct CloseFailureCase {
  const char* what;
  bool device;
  host::DosFault fault;
  uint16_t error;
};

void PrintTo(const CloseFailureCase& c, std::ostream* out) {
  *out << c.what << (c.device ? " (device), " : ", ");
  testing::describeFault(c.fault, *out);
  *out << ": error " << c.error;
}

class CloseFailure : public FilesTest, public ::testing::WithParamInterface<CloseFailureCase> {};

// A close that DOS reports as failed still frees the number and the handle; otherwise the program
// could neither use the number again nor get rid of the channel. Opening the same file on number 7
// again proves both.
TEST_P(CloseFailure, ReleasesTheChannelAllTheSame) {
  const CloseFailureCase& c = GetParam();
  if (c.device)
    dos.addDevice("C:\\DATA.TXT");
  else
    dos.addFile("C:\\DATA.TXT", "abc");
  ASSERT_EQ(open("data.txt", 7, mode::kInput), 0);
  dos.failCall(Call::kClose, c.fault);
  EXPECT_EQ(close(7), c.error);
  EXPECT_FALSE(files.isOpen(7));
  EXPECT_EQ(dos.openHandles(), 0u);
  EXPECT_EQ(open("data.txt", 7, mode::kInput), 0);
}

// Closing has its own meanings: an invalid handle is a path/file access error, and a general
// failure on the disk is a device I/O error. A device that refuses access gives a device I/O
// error, as it does on reading and writing.
INSTANTIATE_TEST_SUITE_P(
    Table, CloseFailure,
    ::testing::Values(
        CloseFailureCase{"sharing", false, FakeDos::plain(doserr::kAccessDenied, exterr::kSharingViolation),
                         err::kPermissionDenied},
        CloseFailureCase{"lock", false, FakeDos::plain(doserr::kAccessDenied, exterr::kLockViolation),
                         err::kPermissionDenied},
        CloseFailureCase{"denied", false, FakeDos::plain(doserr::kAccessDenied, exterr::kAccessDenied),
                         err::kPathFileAccessError},
        CloseFailureCase{"handle", false, FakeDos::plain(doserr::kInvalidHandle, 6), err::kPathFileAccessError},
        CloseFailureCase{"disk", false, FakeDos::critical(criterr::kGeneralFailure, true), err::kDeviceIoError},
        CloseFailureCase{"device", true, FakeDos::plain(doserr::kAccessDenied, exterr::kAccessDenied),
                         err::kDeviceIoError},
        CloseFailureCase{"deviceNotReady", true, FakeDos::critical(criterr::kNotReady, false),
                         err::kDeviceTimeout}),
    [](const ::testing::TestParamInfo<CloseFailureCase>& info) { return std::string(info.param.what); });

TEST_F(FilesTest, CloseAllStopsAtAFailureAndLeavesTheLaterChannelsOpen) {
  for (const char* name : {"C:\\A", "C:\\B", "C:\\C"}) dos.addFile(name, "x");
  ASSERT_EQ(open("a", 1, mode::kInput), 0);
  ASSERT_EQ(open("b", 2, mode::kInput), 0);
  ASSERT_EQ(open("c", 3, mode::kInput), 0);
  // The 1 lets the close of channel 1 pass, so the fault meets channel 2. The outcome therefore
  // also shows that the channels are closed in the order of their numbers.
  dos.failCall(Call::kClose, FakeDos::plain(doserr::kAccessDenied, exterr::kLockViolation), 1);
  EXPECT_EQ(errorOf([&] { files.closeAllChannels(); }), err::kPermissionDenied);
  EXPECT_FALSE(files.isOpen(1));
  EXPECT_FALSE(files.isOpen(2));  // gone although its close failed
  EXPECT_TRUE(files.isOpen(3));
  EXPECT_EQ(dos.openHandles(), 1u);
  // A second call takes up what the first one left: channel 3 is closed now, and channel 2 is not
  // tried again.
  EXPECT_EQ(errorOf([&] { files.closeAllChannels(); }), 0);
  EXPECT_FALSE(files.isOpen(3));
  EXPECT_EQ(dos.openHandles(), 0u);
  EXPECT_EQ(errorOf([&] { files.closeAllChannels(); }), 0);  // nothing left to do
}

TEST_F(FilesTest, OutputIsWrittenOutBeforeTheCloseFails) {
  dos.addFile("C:\\OUT.TXT", "old");
  ASSERT_EQ(open("out.txt", 1, mode::kOutput), 0);
  ASSERT_EQ(writeLine(1, "new"), 0);
  EXPECT_EQ(dos.contents("C:\\OUT.TXT"), "old");  // nothing written yet
  // The fault is set on the handle's close, not on a write. The buffer is written out before that,
  // so the new text is in the file even though close reports an error.
  dos.failCall(Call::kClose, FakeDos::plain(doserr::kAccessDenied, exterr::kAccessDenied));
  EXPECT_EQ(close(1), err::kPathFileAccessError);
  EXPECT_EQ(dos.contents("C:\\OUT.TXT"), "new\r\n");
}

}  // namespace
}  // namespace zolf::files
