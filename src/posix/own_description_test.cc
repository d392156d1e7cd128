/*
 * Opens real pipes and pseudo-terminals again to check that the new description reaches the same
 * object, gains no access, and keeps its flags to itself.
 */
#include "posix/own_description.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zolf::host {
namespace {

// False for a descriptor of -1 too, as fstat then fails, so a refused open cannot pass as a match.
bool sameInode(int a, int b) {
  struct stat x, y;
  return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

TEST(OwnDescription, AReadEndOfAPipeIsNeverOpenedForWriting) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_EQ(openOwnDescription(ends[0], O_WRONLY | O_NONBLOCK), -1);
  const int reading = openOwnDescription(ends[0], O_RDONLY | O_NONBLOCK);
  EXPECT_GE(reading, 0);
  EXPECT_TRUE(sameInode(reading, ends[0]));
  // Opening a pipe for writing without blocking fails with ENXIO when it has no reader; ends[0] is
  // still open here.
  const int writing = openOwnDescription(ends[1], O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writing, 0);
  EXPECT_TRUE(sameInode(writing, ends[1]));
  EXPECT_EQ(::fcntl(writing, F_GETFL) & O_NONBLOCK, O_NONBLOCK);
  EXPECT_EQ(::fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0) << "the shared open file description keeps its flags";
  for (int fd : {reading, writing, ends[0], ends[1]}) ::close(fd);
}

TEST(OwnDescription, TheMasterSideOfAPseudoTerminalIsNeverOpenedAgain) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal here";
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  // The master is open for reading and writing, so the access check alone would let this through;
  // the TIOCGPTN probe refuses it.
  EXPECT_EQ(openOwnDescription(master, O_WRONLY | O_NONBLOCK), -1);
  const int own = openOwnDescription(slave, O_WRONLY | O_NONBLOCK);
  ASSERT_GE(own, 0) << "the slave side is the same terminal when opened again";
  EXPECT_STREQ(::ttyname(own), ::ttyname(slave));
  for (int fd : {own, master, slave}) ::close(fd);
}

}  // namespace
}  // namespace zolf::host
