/*
 * Drives the object made by makePosixDos against real host files, locks, mounts and devices, and
 * compares return codes, recorded faults and the bytes left on the host. The fixture makes a
 * scratch directory the working directory before it builds the object, because that is what fixes
 * drive C. Tables of cases feed the tests of name lookup, creation and locks. Steps that would
 * change the test process for good, such as dropping the user, lowering a limit or taking a
 * terminal, run in a forked child that sends a ChildResult back through a pipe. Tests that need
 * root or a mount skip themselves where that is not to be had.
 */
#include "posix/dos/posix_dos.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ports/screen_model.h"
#include "testing/case_names.h"
#include "testing/fake_screen.h"
#include "testing/scratch_dir.h"
#include "testing/test_run_loop.h"

namespace zolf::host {
namespace {

namespace fs = std::filesystem;

// Sorted because directory_iterator gives entries in no set order. It does not go into
// subdirectories, but their own names are in the list, so an empty result means that nothing at
// all was made.
std::vector<std::string> listNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What a call in a child process gives back to the test.
struct ChildResult {
  // Starts at a value that is not success, so a child that gives up early or dies shows up as a
  // failed comparison in the parent. The struct crosses the pipe as raw bytes: a member that owns
  // memory, such as a std::string, would arrive as a pointer into the child's memory.
  uint16_t rc = 0xFFFF;
  DosFault fault;
  uint16_t value = 0;
  uint16_t extra = 0;
};

// Runs body in a forked child (for faults that change the process: limits,
// users, terminals) and returns what it reported.
template <typename Body>
ChildResult inChild(Body body) {
  // The body runs in a copy of the whole test process, so a gtest expectation failing in it would
  // be recorded in the copy and lost; it has to report through its ChildResult. The child leaves
  // by _exit, which runs no destructors of the fixture's objects and no exit handlers a second
  // time.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    ChildResult result = body();
    (void)!::write(pipeFds[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  ChildResult result;
  ChildResult got;
  // A child that ended without writing gives end of file here, and the default result stands. That
  // end of file comes because the parent has closed its own writing end first; with it open the
  // read would wait forever.
  if (::read(pipeFds[0], &got, sizeof got) == static_cast<ssize_t>(sizeof got)) result = got;
  ::close(pipeFds[0]);
  // Reaps the child, so that what it held, such as open files and its terminal, is gone when the
  // caller compares results.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return result;
}

// Moves the test process into a mount namespace of its own, once, with
// nothing shared back to the one it came from: what it mounts there goes
// away with the process, also when a test fails midway or the process is
// killed. False when that cannot be done here.
bool inPrivateMountNamespace() {
  // A static local, so the move is tried on the first call and its outcome, failure included, is
  // kept for later calls. The unshare must come first: making the mounts private before it would
  // change the namespace that other processes still use. Without the second step a mount could
  // spread back through shared propagation.
  static const bool moved = ::unshare(CLONE_NEWNS) == 0 &&
                            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return moved;
}

// The variables cleared around each test, so that neither the caller's environment nor an earlier
// test decides which drives and ports exist. A test that sets another variable has to add it here,
// or the setting stays for the tests after it.
constexpr const char* kVariables[] = {"ZOLF_DRIVE_C", "ZOLF_DRIVE_D", "ZOLF_LPT1", "ZOLF_LPT2",
                                      "ZOLF_COM1",    "ZOLF_COM2"};

// Each test runs in its own scratch directory, which is drive C.
class PosixDosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lets other users enter the scratch directory. The child that gives up root in
    // ReadOnlyFileForAnUnprivilegedUser must still reach its file, or it would be refused for the
    // wrong reason.
    fs::permissions(scratch_.path(), fs::perms(0755));
    scratch_.enter();
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // Copied into the map before the unset, since the pointer from getenv need not stay valid
      // after the environment changes.
      if (value) saved_[name] = value;
      ::unsetenv(name);
    }
    // Comes after enter(), because the working directory at this moment becomes drive C.
    dos_ = makePosixDos(loop_);
  }

  void TearDown() override {
    // The object goes first, so that it is no longer there when the mounts its handles may lie on
    // are taken away.
    dos_.reset();
    // Last mounted, first unmounted, so that a mount inside another would come off before the one
    // that holds it. MNT_DETACH takes the mount out of the tree even when a failed test has left a
    // descriptor open on it.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    // Unsets the whole list before restoring, so that a variable which was absent at the start
    // does not keep a test's value.
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  // Mounts a tmpfs on a new directory of the scratch directory, in the
  // process's own mount namespace; false when that cannot be done here (not
  // root, no mount permission). TearDown unmounts it.
  bool mountTmpfs(const std::string& name, const std::string& options) {
    // The user is checked first, so a run without root does not even try to change its namespace.
    if (::geteuid() != 0 || !inPrivateMountNamespace()) return false;
    fs::path target = scratch_ / name;
    fs::create_directory(target);
    if (::mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    // Recorded after the mount has succeeded, so TearDown does not unmount a directory on which
    // nothing was mounted.
    mounts_.push_back(target);
    return true;
  }

  uint16_t openFile(const std::string& path, OpenAccess access, uint16_t* handle) {
    return dos_->open(path, access, handle);
  }

  // Reads what an open handle delivers (up to 4 KB).
  std::string readAll(uint16_t handle) {
    // Joins reads of 512 bytes until one delivers nothing, which is how DOS tells the end of a
    // file. A failing read ends the loop in the same way, so a fault shows up as a shorter text
    // and not as an error.
    std::string out;
    uint8_t buffer[512];
    uint16_t got = 0;
    while (dos_->read(handle, buffer, sizeof buffer, &got) == 0 && got > 0 && out.size() < 4096)
      out.append(reinterpret_cast<char*>(buffer), got);
    return out;
  }

  // The length is narrowed to the 16 bits a DOS write takes, so the text must stay below 65536
  // bytes.
  uint16_t writeText(uint16_t handle, const std::string& text, uint16_t* written) {
    return dos_->write(handle, reinterpret_cast<const uint8_t*>(text.data()),
                       static_cast<uint16_t>(text.size()), written);
  }

  // Members are destroyed in reverse order, so scratch_ outlives the others, and loop_ outlives
  // the object that was built over it.
  ScratchDir scratch_{"dos"};
  TestRunLoop loop_;
  std::unique_ptr<Dos> dos_;
  std::vector<fs::path> mounts_;
  // Holds the variables that were set before the test, and those alone; TearDown tells set from
  // unset by their presence here.
  std::map<std::string, std::string> saved_;
};

// For faults that DOS returns as plain errors. It also demands that no critical error was raised,
// so a wrong kind of fault fails even when the code agrees.
void expectFault(const DosFault& fault, uint16_t error, uint16_t extended) {
  EXPECT_EQ(fault.error, error);
  EXPECT_EQ(fault.extended, extended);
  EXPECT_EQ(fault.critical, criterr::kNone);
}

// For faults that raise a critical error: the code returned is then the general failure, and the
// critical number tells the cause. onDisk separates a drive's fault from one on a character
// device. The extended error is not compared.
void expectCritical(const DosFault& fault, int critical, bool onDisk) {
  EXPECT_EQ(fault.error, doserr::kGeneralFailure);
  EXPECT_EQ(fault.critical, critical);
  EXPECT_EQ(fault.criticalOnDisk, onDisk);
}

// --- Drives ---------------------------------------------------------------

TEST_F(PosixDosTest, DriveCIsTheStartDirectoryAndCurrent) {
  // The current drive is counted from 0 (A is 0, C is 2), while the calls below take a drive
  // number counted from 1 (C is 3) in which 0 stands for the current drive.
  EXPECT_EQ(dos_->currentDrive(), 2);
  // Not empty at the start, so that the empty answer for the root is known to have been written by
  // the call.
  std::string directory = "x";
  EXPECT_EQ(dos_->currentDirectory(0, &directory), 0);
  EXPECT_EQ(directory, "");
  EXPECT_EQ(dos_->currentDirectory(3, &directory), 0);
  EXPECT_EQ(dos_->diskFreeSpace(0), 0);
  EXPECT_EQ(dos_->diskFreeSpace(3), 0);

  writeFile(scratch_ / "here.txt", "drive c");
  scratch_.leave();  // a later change of directory does not move drive C
  uint16_t handle = 0;
  ASSERT_EQ(openFile("C:\\HERE.TXT", OpenAccess::kRead, &handle), 0);
  // Numbers 0 to 2 are standard input, output and error, which a newly opened file must not take
  // over.
  EXPECT_GE(handle, 3);
  EXPECT_EQ(readAll(handle), "drive c");
  EXPECT_EQ(dos_->close(handle), 0);
}

TEST_F(PosixDosTest, OtherDrivesExistWhileTheirVariableNamesADirectory) {
  // Drive 4 is D and drive 1 is A, neither of them configured; 27 is one past Z, and 255 is the
  // largest value a byte holds. All four must give the same error.
  EXPECT_EQ(dos_->diskFreeSpace(4), doserr::kInvalidDrive);
  EXPECT_EQ(dos_->diskFreeSpace(1), doserr::kInvalidDrive);
  EXPECT_EQ(dos_->diskFreeSpace(27), doserr::kInvalidDrive);
  EXPECT_EQ(dos_->diskFreeSpace(255), doserr::kInvalidDrive);
  std::string directory;
  EXPECT_EQ(dos_->currentDirectory(4, &directory), doserr::kInvalidDrive);
  uint16_t handle = 0;
  // An open on a drive that does not exist reports a missing path, unlike the calls above that
  // take a drive number and report an invalid drive.
  EXPECT_EQ(openFile("D:\\X.TXT", OpenAccess::kRead, &handle), doserr::kPathNotFound);

  writeFile(scratch_ / "ddrive" / "x.txt", "drive d");
  ::setenv("ZOLF_DRIVE_D", (scratch_ / "ddrive").c_str(), 1);
  // The same object sees the new drive, so the variable has to be looked up when a call is made
  // and not stored at construction. The unset further down is noticed in the same way.
  EXPECT_EQ(dos_->diskFreeSpace(4), 0);
  EXPECT_EQ(dos_->currentDirectory(4, &directory), 0);
  EXPECT_EQ(directory, "");
  ASSERT_EQ(openFile("d:/X.TXT", OpenAccess::kRead, &handle), 0);
  EXPECT_EQ(readAll(handle), "drive d");
  dos_->close(handle);

  ::unsetenv("ZOLF_DRIVE_D");
  EXPECT_EQ(dos_->diskFreeSpace(4), doserr::kInvalidDrive);
}

TEST_F(PosixDosTest, DriveVariableNamingNoDirectoryIsNotReady) {
  writeFile(scratch_ / "plain", "");
  // A plain file and a missing path are both a drive that is configured but not ready. That is a
  // critical error on a disk, not the invalid drive reported when the variable is unset.
  for (std::string value : {(scratch_ / "plain").string(), (scratch_ / "missing").string()}) {
    SCOPED_TRACE(value);
    ::setenv("ZOLF_DRIVE_D", value.c_str(), 1);
    EXPECT_EQ(dos_->diskFreeSpace(4), doserr::kGeneralFailure);
    expectCritical(dos_->lastFault(), criterr::kNotReady, true);
    uint16_t handle = 0;
    EXPECT_EQ(openFile("D:\\X.TXT", OpenAccess::kRead, &handle), doserr::kGeneralFailure);
    expectCritical(dos_->lastFault(), criterr::kNotReady, true);
  }
}

// --- Reaching host entries --------------------------------------------------

struct ResolveCase {
  // One lookup. Host names are given in UTF-8 and the typed path in code page 437, so the same
  // letter can have different bytes in the two. The error counts only when reached is empty.
  const char* what;
  std::vector<std::string> hostFiles;  // each holds its own name as content
  std::string typed;
  std::string reached;                 // the host file opened, or empty
  uint16_t error;                      // when nothing is reached
};

// Found by gtest through the argument's type; it prints the description of a case instead of a
// dump of its bytes.
void PrintTo(const ResolveCase& c, std::ostream* out) { *out << c.what; }

class ResolveTest : public PosixDosTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveTest, OpensThePreferredHostEntry) {
  const ResolveCase& c = GetParam();
  // Each file contains its own name, so reading through the handle tells which of several matching
  // entries was opened.
  for (const std::string& file : c.hostFiles) writeFile(scratch_ / file, file);
  uint16_t handle = 0;
  uint16_t rc = openFile(c.typed, OpenAccess::kRead, &handle);
  if (c.reached.empty()) {
    EXPECT_EQ(rc, c.error);
    // The code serves as the extended error too: for a file or path that is not found, both
    // numbers are the same.
    expectFault(dos_->lastFault(), c.error, c.error);
    return;
  }
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(readAll(handle), c.reached);
  EXPECT_EQ(dos_->close(handle), 0);
}

// An entry with the same bytes wins, then one differing in ASCII case, then one whose name the
// rule shortens to the typed one. Among equals the lowest in byte order wins: for DATA.TXT,
// Data.txt beats data.TXT because D (44h) sorts before d (64h). The rule turns the nine letters of
// transfers into transfer.s and longfilename into longfile.nam, but gives no such name to
// longfilename.txt. Byte 82h is the é of code page 437 and matches C3 A9; 90h is the capital É,
// which is not folded onto it.
INSTANTIATE_TEST_SUITE_P(
    Preferences, ResolveTest,
    ::testing::Values(
        ResolveCase{"same bytes beat folded case", {"DATA.TXT", "Data.txt", "data.txt"},
                    "C:\\Data.txt", "Data.txt", 0},
        ResolveCase{"folded case, first in byte order", {"data.TXT", "Data.txt"}, "C:\\DATA.TXT",
                    "Data.txt", 0},
        ResolveCase{"built by the rule", {"transfers"}, "C:\\transfer.s", "transfers", 0},
        ResolveCase{"folded case beats the rule", {"transfers", "Transfer.S"}, "C:\\transfer.s",
                    "Transfer.S", 0},
        ResolveCase{"rule, first in byte order", {"longfilenamex", "longfilename"},
                    "C:\\LONGFILE.NAM", "longfilename", 0},
        ResolveCase{"directories, both separators", {"Sub/Inner/file.txt"},
                    "C:\\SUB/inner\\FILE.TXT", "Sub/Inner/file.txt", 0},
        ResolveCase{"directory built by the rule", {"directory1/x"}, "C:\\director.y1\\X",
                    "directory1/x", 0},
        ResolveCase{"code page 437 byte, ASCII folded", {"caf\xC3\xA9.txt"}, "C:\\CAF\x82.TXT",
                    "caf\xC3\xA9.txt", 0},
        ResolveCase{"no path part", {"plain.txt"}, "PLAIN.TXT", "plain.txt", 0},
        ResolveCase{"letters above 7Fh keep their case", {"caf\xC3\xA9.txt"},
                    "C:\\CAF\x90.TXT", "", doserr::kFileNotFound},
        ResolveCase{"name the rule refuses", {"longfilename.txt"}, "C:\\LONGFILE.NAM", "",
                    doserr::kFileNotFound},
        ResolveCase{"name that is not UTF-8", {"bad\xFF"}, "C:\\bad\xFF", "",
                    doserr::kFileNotFound},
        ResolveCase{"missing file", {"a.txt"}, "C:\\B.TXT", "", doserr::kFileNotFound},
        ResolveCase{"missing directory", {"a.txt"}, "C:\\NODIR\\A.TXT", "",
                    doserr::kPathNotFound},
        ResolveCase{"file used as a directory", {"a.txt"}, "C:\\A.TXT\\B", "",
                    doserr::kPathNotFound},
        ResolveCase{"missing drive", {"a.txt"}, "Q:\\A.TXT", "", doserr::kPathNotFound}),
    [](const auto& info) { return testing::caseName(info.param.what, info.index); });

// One create. When written is among hostFiles the existing entry must be cut; otherwise a new
// entry must appear with the case as typed.
struct CreateCase {
  const char* what;
  std::vector<std::string> hostFiles;
  std::string typed;
  std::string written;  // the host file that receives the bytes
};

void PrintTo(const CreateCase& c, std::ostream* out) { *out << c.what; }

class CreateTest : public PosixDosTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateTest, MakesTheTypedNameOrCutsTheEntryReached) {
  const CreateCase& c = GetParam();
  // The old content is longer than the three bytes written later, so a file that was overwritten
  // without being cut would show its tail.
  for (const std::string& file : c.hostFiles) writeFile(scratch_ / file, "old content " + file);
  uint16_t handle = 0;
  ASSERT_EQ(dos_->create(c.typed, &handle), 0);
  uint16_t written = 0;
  ASSERT_EQ(writeText(handle, "new", &written), 0);
  EXPECT_EQ(written, 3);
  ASSERT_EQ(dos_->close(handle), 0);
  EXPECT_EQ(readFile(scratch_ / c.written), "new");
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(scratch_.path()))
    files += entry.is_regular_file();
  // Counts the files to catch a second entry made beside the one reached. With DATA.TXT present
  // and data.txt typed the count must stay 1; with Sub/keep and a new Sub/Out.txt it becomes 2.
  bool existed = std::find(c.hostFiles.begin(), c.hostFiles.end(), c.written) != c.hostFiles.end();
  EXPECT_EQ(files, c.hostFiles.size() + (existed ? 0 : 1));
}

// In the last case byte 82h stands at both ends of the name, and each becomes the two UTF-8 bytes
// C3 A9 on the host.
INSTANTIATE_TEST_SUITE_P(
    Names, CreateTest,
    ::testing::Values(CreateCase{"typed case", {}, "C:\\New.Txt", "New.Txt"},
                      CreateCase{"in the directory reached", {"Sub/keep"}, "C:\\SUB\\Out.txt",
                                 "Sub/Out.txt"},
                      CreateCase{"existing file in other case", {"DATA.TXT"}, "C:\\data.txt",
                                 "DATA.TXT"},
                      CreateCase{"existing file reached by the rule", {"transfers"},
                                 "C:\\TRANSFER.S", "transfers"},
                      CreateCase{"code page 437 name", {}, "C:\\\x82t\x82.txt",
                                 "\xC3\xA9t\xC3\xA9.txt"}),
    [](const auto& info) { return testing::caseName(info.param.what, info.index); });

// A create that follows an open reaching nothing takes over the open's
// lookup only while the folder stands as it was then: an entry made between
// the two that the create's lookup reaches is the one cut. The folder's times
// are set back first, so that an entry made within the same clock tick as
// the scratch folder's own making still shows.
struct CreateAfterOpenCase {
  // One change to the folder between a failed open and the create of the same path.
  const char* what;
  const char* madeBetween;  // nullptr: nothing
  std::string written;      // the host file that receives the bytes
};

void PrintTo(const CreateAfterOpenCase& c, std::ostream* out) { *out << c.what; }

class CreateAfterOpenTest : public PosixDosTest, public ::testing::WithParamInterface<CreateAfterOpenCase> {};

TEST_P(CreateAfterOpenTest, ReachesWhatTheFolderHoldsAtTheCreate) {
  const CreateAfterOpenCase& c = GetParam();
  const timespec old[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, scratch_.path().c_str(), old, 0), 0);
  uint16_t handle = 0;
  // Must fail as not found, since that failed lookup is what the create may reuse. The path typed
  // in the create is the same one.
  ASSERT_EQ(openFile("C:\\TRANSFER.S", OpenAccess::kWrite, &handle), doserr::kFileNotFound);
  if (c.madeBetween) writeFile(scratch_ / c.madeBetween, "old content");
  ASSERT_EQ(dos_->create("C:\\TRANSFER.S", &handle), 0);
  uint16_t written = 0;
  ASSERT_EQ(writeText(handle, "new", &written), 0);
  ASSERT_EQ(dos_->close(handle), 0);
  EXPECT_EQ(readFile(scratch_ / c.written), "new");
  // One name left shows that the create cut the entry made in between. Reusing the old lookup
  // would have put TRANSFER.S beside Transfer.s or transfers.
  EXPECT_EQ(listNames(scratch_.path()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, CreateAfterOpenTest,
    ::testing::Values(CreateAfterOpenCase{"nothing made", nullptr, "TRANSFER.S"},
                      CreateAfterOpenCase{"made in other case", "Transfer.s", "Transfer.s"},
                      CreateAfterOpenCase{"made under a name the rule shortens", "transfers", "transfers"}),
    [](const auto& info) { return testing::caseName(info.param.what, info.index); });

TEST_F(PosixDosTest, CreateInMissingDirectoryIsPathNotFound) {
  uint16_t handle = 0;
  EXPECT_EQ(dos_->create("C:\\NODIR\\OUT.TXT", &handle), doserr::kPathNotFound);
  // Nothing may be left behind, neither the file nor the missing directory.
  EXPECT_TRUE(listNames(scratch_.path()).empty());
}

TEST_F(PosixDosTest, DirectoryIsRefusedInEveryMode) {
  fs::create_directory(scratch_ / "dir");
  uint16_t handle = 0;
  for (OpenAccess access : {OpenAccess::kRead, OpenAccess::kWrite, OpenAccess::kReadWrite}) {
    // A directory reached through folded case, and the root, whose path has no last component to
    // look up.
    for (const char* path : {"C:\\DIR", "C:\\"}) {
      SCOPED_TRACE(path);
      EXPECT_EQ(openFile(path, access, &handle), doserr::kAccessDenied);
      expectFault(dos_->lastFault(), doserr::kAccessDenied, exterr::kAccessDenied);
    }
  }
  // Typed with the exact bytes of the host name, where a create that found no entry would make a
  // file. The directory must survive the attempt.
  EXPECT_EQ(dos_->create("C:\\dir", &handle), doserr::kAccessDenied);
  expectFault(dos_->lastFault(), doserr::kAccessDenied, exterr::kAccessDenied);
  EXPECT_TRUE(fs::is_directory(scratch_ / "dir"));
}

// --- Handles ----------------------------------------------------------------

TEST_F(PosixDosTest, ZeroByteWriteCutsAtThePosition) {
  // A DOS write of zero bytes sets the file's length to the current position. Ten bytes are
  // written, the position is set to 4, and the empty write must leave 0123.
  uint16_t handle = 0;
  ASSERT_EQ(dos_->create("C:\\CUT.BIN", &handle), 0);
  uint16_t written = 0;
  ASSERT_EQ(writeText(handle, "0123456789", &written), 0);
  uint32_t position = 0;
  ASSERT_EQ(dos_->seek(handle, 0, 4, &position), 0);
  EXPECT_EQ(position, 4u);
  ASSERT_EQ(dos_->write(handle, nullptr, 0, &written), 0);
  EXPECT_EQ(written, 0);
  // Method 2 counts from the end, so an offset of 0 returns the length: 4 after the cut.
  ASSERT_EQ(dos_->seek(handle, 2, 0, &position), 0);
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(dos_->close(handle), 0);
  EXPECT_EQ(readFile(scratch_ / "CUT.BIN"), "0123");
}

TEST_F(PosixDosTest, ReadingAheadKeepsThePositionOfTheRequests) {
  // Requests of 512 bytes are served from a larger read; a seek or a write
  // then starts where the requests have got to, not where the host read.
  std::string data;
  // The letters repeat every 26 bytes. As 512 leaves a remainder of 18 when divided by 26, data
  // read from the start of the file or of a wrong block would not match the text expected at 512.
  for (int i = 0; i < 20000; ++i) data += static_cast<char>('a' + i % 26);
  writeFile(scratch_ / "BIG.TXT", data);
  uint16_t handle = 0;
  ASSERT_EQ(openFile("C:\\BIG.TXT", OpenAccess::kReadWrite, &handle), 0);
  uint8_t buffer[512];
  uint16_t got = 0;
  ASSERT_EQ(dos_->read(handle, buffer, sizeof buffer, &got), 0);
  ASSERT_EQ(got, 512);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), data.substr(0, 512));
  uint32_t position = 0;
  // Method 1 with offset 0 moves nothing and returns the position, which must count the 512 bytes
  // delivered and not those fetched ahead.
  ASSERT_EQ(dos_->seek(handle, 1, 0, &position), 0);
  EXPECT_EQ(position, 512u);
  ASSERT_EQ(dos_->read(handle, buffer, 100, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), data.substr(512, 100));
  uint16_t written = 0;
  // The reads have delivered 512 + 100 bytes, so the three letters belong at 612 to 614. Bytes
  // fetched ahead must not serve the next read from an old place: it goes on at 615.
  ASSERT_EQ(writeText(handle, "XYZ", &written), 0);
  ASSERT_EQ(dos_->read(handle, buffer, 10, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), data.substr(615, 10));
  EXPECT_EQ(dos_->close(handle), 0);
  // The write replaces three bytes and moves none, so the length stays 20000.
  EXPECT_EQ(readFile(scratch_ / "BIG.TXT"), data.substr(0, 612) + "XYZ" + data.substr(615));
}

TEST_F(PosixDosTest, FileHandleFacts) {
  writeFile(scratch_ / "f.txt", "abc");
  uint16_t handle = 0;
  ASSERT_EQ(openFile("C:\\F.TXT", OpenAccess::kRead, &handle), 0);
  uint16_t info = 0xFFFF;
  ASSERT_EQ(dos_->deviceInfo(handle, &info), 0);
  // A disk file has no device bit. Raw mode is a property of devices, which is why setting it on
  // this handle is an invalid function.
  EXPECT_EQ(info, 0);
  EXPECT_EQ(dos_->setRawMode(handle), doserr::kInvalidFunction);
  bool remote = true;
  EXPECT_EQ(dos_->isRemote(handle, &remote), 0);
  EXPECT_FALSE(remote);
  uint16_t written = 0;
  EXPECT_EQ(writeText(handle, "x", &written), doserr::kAccessDenied);  // opened for reading
  EXPECT_EQ(dos_->close(handle), 0);
  // The number is free after the first close, so a second close and a query must both refuse it,
  // as a number that was never handed out is refused below.
  EXPECT_EQ(dos_->close(handle), doserr::kInvalidHandle);
  EXPECT_EQ(dos_->deviceInfo(handle, &info), doserr::kInvalidHandle);
  uint16_t got = 0;
  uint8_t byte;
  EXPECT_EQ(dos_->read(999, &byte, 1, &got), doserr::kInvalidHandle);
  EXPECT_EQ(readFile(scratch_ / "f.txt"), "abc");
}

// --- Locks held by another process --------------------------------------------

enum class LockKind { kFlockShared, kFlockExclusive, kRecordRead, kRecordWrite, kRecordRange, kOfdWrite };

// A child process that holds a lock on a file until the holder goes away.
class LockHolder {
 public:
  // Returns after the child has reported on its lock, so a test cannot open the file too early. A
  // separate process is needed because record locks belong to a process and do not conflict with
  // its own opens. If a pipe or the fork fails, locked() stays false and the test stops on it.
  LockHolder(const fs::path& file, LockKind kind) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      int fd = ::open(file.c_str(), O_RDWR);
      // Zeroed, so that start 0 and length 0 cover the whole file however far it grows. The open
      // file description lock also requires the l_pid field to be 0.
      struct flock lock = {};
      lock.l_whence = SEEK_SET;
      bool ok = fd >= 0;
      switch (kind) {
        case LockKind::kFlockShared: ok = ok && ::flock(fd, LOCK_SH) == 0; break;
        case LockKind::kFlockExclusive: ok = ok && ::flock(fd, LOCK_EX) == 0; break;
        case LockKind::kRecordRead:
          lock.l_type = F_RDLCK;
          ok = ok && ::fcntl(fd, F_SETLK, &lock) == 0;
          break;
        case LockKind::kRecordWrite:
          lock.l_type = F_WRLCK;
          ok = ok && ::fcntl(fd, F_SETLK, &lock) == 0;
          break;
        case LockKind::kRecordRange:
          lock.l_type = F_WRLCK;
          // Bytes 100 to 109 lie past the 14 bytes of the test file. A lock there must still
          // count, so the check has to cover more than the present content.
          lock.l_start = 100;
          lock.l_len = 10;
          ok = ok && ::fcntl(fd, F_SETLK, &lock) == 0;
          break;
        case LockKind::kOfdWrite:
          lock.l_type = F_WRLCK;
          ok = ok && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
          break;
      }
      char byte = ok ? 'y' : 'n';
      (void)!::write(ready[1], &byte, 1);
      (void)!::read(release_[0], &byte, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char byte = 'n';
    locked_ = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
  }
  // Closing the pipe ends the child's read, and the locks go when the child exits. The close has
  // to come before the wait, or each process would wait for the other. The child closed its copy
  // of this end at the start, as that copy would keep the pipe open.
  ~LockHolder() {
    ::close(release_[1]);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool locked_ = false;
};

// One kind of lock set against one way of opening the file.
struct LockCase {
  const char* what;
  LockKind kind;
  OpenAccess access;
  uint16_t extended;  // 0: the open succeeds
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.what; }

class LockTest : public PosixDosTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockTest, ConflictingLockRefusesTheOpen) {
  const LockCase& c = GetParam();
  writeFile(scratch_ / "locked.txt", "locked content");
  LockHolder holder(scratch_ / "locked.txt", c.kind);
  ASSERT_TRUE(holder.locked());
  uint16_t handle = 0;
  uint16_t rc = openFile("C:\\LOCKED.TXT", c.access, &handle);
  if (c.extended == 0) {
    EXPECT_EQ(rc, 0);
    dos_->close(handle);
  } else {
    // The code returned is the same for both kinds of lock; the extended error is what tells them
    // apart.
    EXPECT_EQ(rc, doserr::kAccessDenied);
    expectFault(dos_->lastFault(), doserr::kAccessDenied, c.extended);
  }
}

// A shared lock lets reading through and refuses writing, while an exclusive one refuses both. A
// conflict with flock is a sharing violation, and one with a record lock or an open file
// description lock is a lock violation.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LockTest,
    ::testing::Values(
        LockCase{"exclusive flock, read", LockKind::kFlockExclusive, OpenAccess::kRead,
                 exterr::kSharingViolation},
        LockCase{"shared flock, read", LockKind::kFlockShared, OpenAccess::kRead, 0},
        LockCase{"shared flock, write", LockKind::kFlockShared, OpenAccess::kWrite,
                 exterr::kSharingViolation},
        LockCase{"write record lock, read", LockKind::kRecordWrite, OpenAccess::kRead,
                 exterr::kLockViolation},
        LockCase{"read record lock, read", LockKind::kRecordRead, OpenAccess::kRead, 0},
        LockCase{"read record lock, read and write", LockKind::kRecordRead,
                 OpenAccess::kReadWrite, exterr::kLockViolation},
        LockCase{"record lock on a range, write", LockKind::kRecordRange, OpenAccess::kWrite,
                 exterr::kLockViolation},
        LockCase{"open file description lock, read", LockKind::kOfdWrite, OpenAccess::kRead,
                 exterr::kLockViolation}),
    [](const auto& info) { return testing::caseName(info.param.what, info.index); });

TEST_F(PosixDosTest, CreateOnLockedFileLeavesItUncut) {
  writeFile(scratch_ / "locked.txt", "keep me");
  // A read lock is enough to refuse a create, since a create writes.
  LockHolder holder(scratch_ / "locked.txt", LockKind::kRecordRead);
  ASSERT_TRUE(holder.locked());
  uint16_t handle = 0;
  EXPECT_EQ(dos_->create("C:\\LOCKED.TXT", &handle), doserr::kAccessDenied);
  EXPECT_EQ(dos_->lastFault().extended, exterr::kLockViolation);
  // The lock has to be tested before the file is cut. Opening with truncation and testing
  // afterwards would return the same error but lose the content.
  EXPECT_EQ(readFile(scratch_ / "locked.txt"), "keep me");
}

TEST_F(PosixDosTest, AnOpenFileHoldsALockUntilItIsClosed) {
  writeFile(scratch_ / "open.txt", "x");
  // (access, whether another's shared lock and exclusive lock are refused)
  struct Case {
    OpenAccess access;
    bool sharedRefused;
    bool exclusiveRefused;
  };
  // A file opened for reading holds a shared lock, so others may share it but not own it. One
  // opened for writing holds an exclusive lock that refuses both.
  for (const Case& c : {Case{OpenAccess::kRead, false, true}, Case{OpenAccess::kWrite, true, true},
                        Case{OpenAccess::kReadWrite, true, true}}) {
    uint16_t handle = 0;
    ASSERT_EQ(openFile("C:\\OPEN.TXT", c.access, &handle), 0);
    for (auto [kind, refused] : {std::pair{LOCK_SH, c.sharedRefused}, std::pair{LOCK_EX, c.exclusiveRefused}}) {
      // A flock belongs to the open file description, so a fresh open conflicts even within this
      // process, and a descriptor opened for reading may ask for either kind. LOCK_NB makes a
      // conflict an error instead of a wait that would never end.
      int fd = ::open((scratch_ / "open.txt").c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(::flock(fd, kind | LOCK_NB) != 0, refused) << static_cast<int>(c.access) << " " << kind;
      ::close(fd);
    }
    dos_->close(handle);
    int fd = ::open((scratch_ / "open.txt").c_str(), O_RDONLY);
    // An exclusive lock is granted only when no other is held, so this shows that the close
    // released whichever lock the handle had.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
  }
}

// --- Faults of the host ---------------------------------------------------------

TEST_F(PosixDosTest, ReadOnlyFileForAnUnprivilegedUser) {
  // Root passes the permission bits by, so the refusal can be seen only after giving root up, and
  // that takes root to begin with.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  writeFile(scratch_ / "ro.txt", "read only");
  fs::permissions(scratch_ / "ro.txt", fs::perms(0444));
  auto attempt = [](bool create) {
    return inChild([create] {
      ChildResult result;
      // The group goes first: once the user is changed, the process may no longer change its
      // group. Neither can be taken back, hence the child.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) return result;
      TestRunLoop loop;
      auto dos = makePosixDos(loop);
      uint16_t handle = 0;
      result.rc = create ? dos->create("C:\\RO.TXT", &handle)
                         : dos->open("C:\\ro.txt", OpenAccess::kWrite, &handle);
      result.fault = dos->lastFault();
      // Reading through the same object must still work, which shows that the refusal concerned
      // the access asked for and not the path.
      result.value = dos->open("C:\\RO.TXT", OpenAccess::kRead, &handle);
      return result;
    });
  };
  for (bool create : {false, true}) {
    SCOPED_TRACE(create ? "create" : "open for writing");
    ChildResult result = attempt(create);
    EXPECT_EQ(result.rc, doserr::kAccessDenied);
    expectFault(result.fault, doserr::kAccessDenied, exterr::kAccessDenied);
    EXPECT_EQ(result.value, 0);  // reading stays allowed
  }
  EXPECT_EQ(readFile(scratch_ / "ro.txt"), "read only");
}

TEST_F(PosixDosTest, NoDescriptorLeftIsTooManyOpenFiles) {
  writeFile(scratch_ / "f.txt", "x");
  ChildResult result = inChild([] {
    ChildResult r;
    TestRunLoop loop;
    auto dos = makePosixDos(loop);
    // Set after the object is built, so the limit meets the opens in the loop. With at most 12
    // descriptors, standard ones included, 20 opens that are not closed must run into it.
    struct rlimit limit = {12, 12};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return r;
    uint16_t handle = 0;
    for (int i = 0; i < 20; ++i) {
      r.rc = dos->open("C:\\F.TXT", OpenAccess::kRead, &handle);
      if (r.rc != 0) break;
    }
    r.fault = dos->lastFault();
    return r;
  });
  EXPECT_EQ(result.rc, doserr::kTooManyOpenFiles);
  expectFault(result.fault, doserr::kTooManyOpenFiles, 4);
}

TEST_F(PosixDosTest, FullDiskIsAShortWrite) {
  if (!mountTmpfs("full", "size=16k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  uint16_t handle = 0;
  ASSERT_EQ(dos_->create("C:\\FULL\\OUT.BIN", &handle), 0);
  // 60000 bytes cannot fit into a 16 KB file system. DOS reports a full disk as success with a
  // smaller count, so the return code is 0 and the count is the only sign.
  std::vector<uint8_t> data(60000, 'z');
  uint16_t written = 0;
  EXPECT_EQ(dos_->write(handle, data.data(), 60000, &written), 0);
  EXPECT_LT(written, 60000);
  // Starts at 1, so that the 0 expected below is known to come from the call.
  uint16_t more = 1;
  EXPECT_EQ(dos_->write(handle, data.data(), 60000, &more), 0);
  EXPECT_EQ(more, 0);
  EXPECT_EQ(dos_->close(handle), 0);
  // The count reported by the first write must be what is really stored, and the second write must
  // have added nothing.
  EXPECT_EQ(fs::file_size(scratch_ / "full" / "OUT.BIN"), written);
}

TEST_F(PosixDosTest, NoInodeLeftAtCreateIsNoDirectoryEntry) {
  // The root directory of the mount takes the single inode. The path can therefore be looked up,
  // while a new file finds none left.
  if (!mountTmpfs("inodes", "nr_inodes=1")) GTEST_SKIP() << "cannot mount a tmpfs here";
  uint16_t handle = 0;
  EXPECT_EQ(dos_->create("C:\\INODES\\OUT.TXT", &handle), doserr::kAccessDenied);
  expectFault(dos_->lastFault(), doserr::kAccessDenied, exterr::kNoDirectoryEntry);
}

TEST_F(PosixDosTest, ReadOnlyMountIsWriteProtected) {
  if (!mountTmpfs("ro", "size=64k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Written before the remount, while the file system still accepts it.
  writeFile(scratch_ / "ro" / "f.txt", "on a read-only disk");
  ASSERT_EQ(::mount("tmpfs", (scratch_ / "ro").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr),
            0);
  uint16_t handle = 0;
  EXPECT_EQ(openFile("C:\\RO\\F.TXT", OpenAccess::kWrite, &handle), doserr::kGeneralFailure);
  expectCritical(dos_->lastFault(), criterr::kWriteProtected, true);
  // Tried on an existing file and on a new name, because one is opened and cut and the other is
  // made; both must give the same critical error.
  EXPECT_EQ(dos_->create("C:\\RO\\F.TXT", &handle), doserr::kGeneralFailure);
  expectCritical(dos_->lastFault(), criterr::kWriteProtected, true);
  EXPECT_EQ(dos_->create("C:\\RO\\NEW.TXT", &handle), doserr::kGeneralFailure);
  expectCritical(dos_->lastFault(), criterr::kWriteProtected, true);
  ASSERT_EQ(openFile("C:\\RO\\F.TXT", OpenAccess::kRead, &handle), 0);
  EXPECT_EQ(readAll(handle), "on a read-only disk");
  dos_->close(handle);
}

TEST_F(PosixDosTest, InputOutputErrorOnADeviceIsCritical) {
  ChildResult result = inChild([] {
    ChildResult r;
    // A pseudo-terminal gives a read error without faulty hardware. The master becomes standard
    // input before the object is built, and it must stay open for the read to reach it.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return r;
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ::close(slave);  // reading the master now fails with EIO
    ::dup2(master, 0);
    TestRunLoop loop;
    auto dos = makePosixDos(loop);
    uint8_t buffer[8];
    uint16_t got = 0;
    r.rc = dos->read(kStdIn, buffer, sizeof buffer, &got);
    r.fault = dos->lastFault();
    return r;
  });
  EXPECT_EQ(result.rc, doserr::kGeneralFailure);
  // Not on disk, because the failing handle is a character device.
  expectCritical(result.fault, criterr::kGeneralFailure, false);
}

// --- Devices --------------------------------------------------------------------

TEST_F(PosixDosTest, NulAsLastComponentAnywhere) {
  // The name is recognised before drive and directories are looked at: NOSUCH and drive Q do not
  // exist, yet the open succeeds. Case and extension play no part, and no path is needed.
  for (const char* path : {"C:\\NUL", "C:\\NOSUCH\\nul.txt", "nul", "Q:\\DIR\\Nul.Dat"}) {
    SCOPED_TRACE(path);
    for (bool create : {false, true}) {
      uint16_t handle = 0;
      ASSERT_EQ(create ? dos_->create(path, &handle)
                       : openFile(path, OpenAccess::kReadWrite, &handle),
                0);
      uint16_t info = 0;
      ASSERT_EQ(dos_->deviceInfo(handle, &info), 0);
      EXPECT_EQ(info, devinfo::kIsDevice | devinfo::kNul);
      EXPECT_EQ(dos_->setRawMode(handle), 0);
      EXPECT_EQ(dos_->deviceInfo(handle, &info), 0);
      EXPECT_EQ(info, devinfo::kIsDevice | devinfo::kNul | devinfo::kRaw);
      uint16_t written = 0;
      // The write counts the whole text as written, and reading then finds the end at once, since
      // nothing is kept.
      EXPECT_EQ(writeText(handle, "gone", &written), 0);
      EXPECT_EQ(written, 4);
      EXPECT_EQ(readAll(handle), "");
      EXPECT_EQ(dos_->close(handle), 0);
    }
  }
  // Creating the device must not leave a host file named NUL or nul.txt.
  EXPECT_TRUE(listNames(scratch_.path()).empty());
}

TEST_F(PosixDosTest, ConWithAndWithoutAControllingTerminal) {
  // Runs in a child because the new session and the controlling terminal would otherwise stay with
  // the test process.
  ChildResult withTerminal = inChild([] {
    ChildResult r;
    ::setsid();
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return r;
    int slave = ::open(::ptsname(master), O_RDWR);  // becomes the controlling terminal
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    TestRunLoop loop;
    auto dos = makePosixDos(loop);
    uint16_t handle = 0;
    r.rc = dos->open("C:\\CON", OpenAccess::kWrite, &handle);
    dos->deviceInfo(handle, &r.value);
    uint16_t in = 0, out = 0;
    dos->deviceInfo(kStdIn, &in);
    dos->deviceInfo(kStdOut, &out);
    // Packs two answers into one field: standard input in the high byte and standard output in the
    // low one. This holds while the flags compared below fit into eight bits.
    r.extra = static_cast<uint16_t>(in << 8 | out);
    return r;
  });
  EXPECT_EQ(withTerminal.rc, 0);
  EXPECT_EQ(withTerminal.value, devinfo::kIsDevice | devinfo::kConsoleIn | devinfo::kConsoleOut);
  // CON opened by name is both input and output, while a standard handle on the same terminal
  // shows just its own direction.
  EXPECT_EQ(withTerminal.extra >> 8, devinfo::kIsDevice | devinfo::kConsoleIn);
  EXPECT_EQ(withTerminal.extra & 0xFF, devinfo::kIsDevice | devinfo::kConsoleOut);

  ChildResult without = inChild([] {
    ChildResult r;
    ::setsid();  // a new session has no controlling terminal
    TestRunLoop loop;
    auto dos = makePosixDos(loop);
    uint16_t handle = 0;
    // The directory does not exist and the extension is ignored, so the name still means the
    // console. The failure is therefore the device's unknown unit and not a missing path.
    r.rc = dos->open("C:\\DIR\\con.txt", OpenAccess::kRead, &handle);
    r.fault = dos->lastFault();
    return r;
  });
  EXPECT_EQ(without.rc, doserr::kGeneralFailure);
  expectCritical(without.fault, criterr::kUnknownUnit, false);
}

// Everything the master side of a pseudo-terminal has to read.
std::string readMaster(int master) {
  std::string got;
  pollfd p{master, POLLIN, 0};
  char buffer[256];
  while (::poll(&p, 1, 200) > 0) {
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

TEST_F(PosixDosTest, ConDrawsWhatIsWrittenAndNothingActsOnTheTerminal) {
  // Bytes that a terminal would act on: ESC sequences, a byte from 80h up.
  static const std::string kFileBytes = "a\033[2J\033]0;t\007\r\n\x80\x08z";
  ChildResult result = inChild([] {
    ChildResult r;
    ::setsid();
    ::setenv("LC_ALL", "C.UTF-8", 1);
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return r;
    int slave = ::open(::ptsname(master), O_RDWR);  // becomes the controlling terminal
    // Raw mode keeps the terminal driver from altering the output, for example by putting a CR
    // before each LF, so the master reads exactly what was written.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    TestRunLoop loop;
    auto dos = makePosixDos(loop);
    const auto* bytes = reinterpret_cast<const uint8_t*>(kFileBytes.data());
    const auto size = static_cast<uint16_t>(kFileBytes.size());
    uint16_t handle = 0, written = 0;
    r.rc = dos->open("C:\\CON", OpenAccess::kWrite, &handle);
    // Without a console driver: glyphs, only bell, CR, LF and backspace as they are.
    dos->write(handle, bytes, size, &written);
    // Byte 1Bh becomes the left arrow (E2 86 90) and 80h becomes Ç (C3 87), their glyphs in code
    // page 437, here as UTF-8. With ESC drawn, the rest of each sequence is plain text.
    r.value = written == size && readMaster(master) == "a\xe2\x86\x90[2J\xe2\x86\x90]0;t\007\r\n\xc3\x87\x08z";
    // With the console's screen: drawn there by its teletype (the bell
    // sounds, CR, LF and backspace move), the terminal sent nothing.
    FakeScreen screen;
    ScreenModel model(screen);
    model.takeSize();
    dos->setConsoleScreen(&model);
    dos->write(handle, bytes, size, &written);
    // The first row takes ten cells: a, ESC, [, 2, J, ESC, ], 0, ; and t. CR and LF then lead to
    // the start of the second row, where 80h is drawn, the backspace steps back onto it and z
    // replaces it.
    const std::string firstRow(reinterpret_cast<const char*>(screen.cells[0]), 10);
    r.extra = written == size && firstRow == "a\033[2J\033]0;t" && screen.cells[1][0] == 'z' && screen.bells == 1 &&
              readMaster(master).empty();
    return r;
  });
  EXPECT_EQ(result.rc, 0);
  EXPECT_EQ(result.value, 1) << "drawn as glyphs on the terminal";
  EXPECT_EQ(result.extra, 1) << "drawn on the console's screen";
}

TEST_F(PosixDosTest, StandardHandlesOnNullAndFile) {
  writeFile(scratch_ / "out.txt", "");
  ChildResult result = inChild([this] {
    ChildResult r;
    ::dup2(::open("/dev/null", O_RDONLY), 0);
    ::dup2(::open((scratch_ / "out.txt").c_str(), O_WRONLY), 1);
    TestRunLoop loop;
    auto dos = makePosixDos(loop);
    // Input on the null device must be reported as NUL, and output on a regular file as no device
    // at all, the 0 expected of extra.
    dos->deviceInfo(kStdIn, &r.value);
    dos->deviceInfo(kStdOut, &r.extra);
    uint16_t written = 0;
    r.rc = dos->write(kStdOut, reinterpret_cast<const uint8_t*>("to stdout"), 9, &written);
    return r;
  });
  EXPECT_EQ(result.value, devinfo::kIsDevice | devinfo::kNul);
  EXPECT_EQ(result.extra, 0);
  EXPECT_EQ(result.rc, 0);
  EXPECT_EQ(readFile(scratch_ / "out.txt"), "to stdout");
}

TEST_F(PosixDosTest, PrinterReachesItsVariable) {
  uint16_t handle = 0;
  // Without its variable the printer is a device that does not exist. The same critical error is
  // expected when a command named after the bar cannot be started, and it has to come from the
  // open, not from a later write.
  EXPECT_EQ(openFile("C:\\PRN", OpenAccess::kWrite, &handle), doserr::kGeneralFailure);
  expectCritical(dos_->lastFault(), criterr::kUnknownUnit, false);
  ::setenv("ZOLF_LPT1", "|/nonexistent/zolf-printer-command", 1);  // cannot start
  EXPECT_EQ(openFile("C:\\LPT1", OpenAccess::kWrite, &handle), doserr::kGeneralFailure);
  expectCritical(dos_->lastFault(), criterr::kUnknownUnit, false);

  ::setenv("ZOLF_LPT1", (scratch_ / "printer.out").c_str(), 1);
  // PRN and LPT1 both lead to ZOLF_LPT1, in a missing directory and with an extension too. Each
  // round adds one line, so the file must end with two.
  for (const char* path : {"C:\\PRN", "C:\\SUB\\lpt1.txt"}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(dos_->create(path, &handle), 0);  // appends, never cuts
    uint16_t info = 0;
    ASSERT_EQ(dos_->deviceInfo(handle, &info), 0);
    EXPECT_EQ(info, devinfo::kIsDevice);
    // Starts false, the opposite of the answer expected, so a call that left it alone would fail
    // the test.
    bool remote = false;
    EXPECT_EQ(dos_->isRemote(handle, &remote), 0);
    EXPECT_TRUE(remote);
    uint16_t written = 0;
    EXPECT_EQ(writeText(handle, "line\r\n", &written), 0);
    EXPECT_EQ(dos_->write(handle, nullptr, 0, &written), 0);  // no cut on a device
    EXPECT_EQ(dos_->close(handle), 0);
  }
  EXPECT_EQ(readFile(scratch_ / "printer.out"), "line\r\nline\r\n");
  // LPT2 has a variable of its own and does not fall back on the one set for LPT1.
  EXPECT_EQ(openFile("C:\\LPT2", OpenAccess::kWrite, &handle), doserr::kGeneralFailure);
}

TEST_F(PosixDosTest, SerialPortThatCannotBeOpenedIsUnknownUnit) {
  // A FIFO without a reader refuses an open for writing that does not wait. An open that waited
  // would hang the test here. AUX leads to ZOLF_COM1.
  ASSERT_EQ(::mkfifo((scratch_ / "line").c_str(), 0600), 0);
  ::setenv("ZOLF_COM1", (scratch_ / "line").c_str(), 1);  // nobody reads it: ENXIO
  uint16_t handle = 0;
  EXPECT_EQ(openFile("AUX", OpenAccess::kWrite, &handle), doserr::kGeneralFailure);
  expectCritical(dos_->lastFault(), criterr::kUnknownUnit, false);
  ::setenv("ZOLF_COM2", (scratch_ / "missing").c_str(), 1);
  EXPECT_EQ(openFile("C:\\COM2", OpenAccess::kRead, &handle), doserr::kGeneralFailure);
  expectCritical(dos_->lastFault(), criterr::kUnknownUnit, false);
}

TEST_F(PosixDosTest, FifoIsACharacterDevice) {
  ASSERT_EQ(::mkfifo((scratch_ / "pipe").c_str(), 0600), 0);
  uint16_t handle = 0;
  // Opened for both directions, the handle is reader and writer at once, so the open needs no
  // partner and the bytes written come back to it.
  ASSERT_EQ(openFile("C:\\PIPE", OpenAccess::kReadWrite, &handle), 0);
  uint16_t info = 0;
  ASSERT_EQ(dos_->deviceInfo(handle, &info), 0);
  EXPECT_EQ(info, devinfo::kIsDevice);
  EXPECT_EQ(dos_->setRawMode(handle), 0);
  uint16_t written = 0;
  ASSERT_EQ(writeText(handle, "abc", &written), 0);
  EXPECT_EQ(written, 3);
  uint8_t buffer[512];
  uint16_t got = 0;
  ASSERT_EQ(dos_->read(handle, buffer, sizeof buffer, &got), 0);  // what is there, no waiting
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "abc");
  // Starts at 7, so that the 0 below is known to come from the call. A seek on a device succeeds
  // without moving anything.
  uint32_t position = 7;
  EXPECT_EQ(dos_->seek(handle, 1, 0, &position), 0);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(dos_->close(handle), 0);
}

TEST_F(PosixDosTest, BytesLeftInAFifoWhoseReaderHasGoneAreAFaultAtTheClose) {
  ASSERT_EQ(::mkfifo((scratch_ / "pipe").c_str(), 0600), 0);
  // (whether the reader takes the bytes before it goes, the close's result)
  for (const bool taken : {true, false}) {
    // The reader has to be there before the handle is opened for writing. O_NONBLOCK lets it open
    // the FIFO without waiting for a writer.
    const int reader = ::open((scratch_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    uint16_t handle = 0;
    ASSERT_EQ(openFile("C:\\PIPE", OpenAccess::kWrite, &handle), 0);
    uint16_t written = 0;
    ASSERT_EQ(writeText(handle, "abc", &written), 0);
    char buffer[8];
    if (taken) {
      EXPECT_EQ(::read(reader, buffer, sizeof buffer), 3);
    }
    ::close(reader);
    if (taken) {
      EXPECT_EQ(dos_->close(handle), 0);
    } else {
      // The write has already reported success, so the close is the last place where the loss of
      // the bytes can be told. It must report the failure even though the handle is being given
      // up.
      EXPECT_EQ(dos_->close(handle), doserr::kGeneralFailure);
      EXPECT_EQ(dos_->lastFault().critical, criterr::kGeneralFailure);
    }
  }
}

}  // namespace
}  // namespace zolf::host
