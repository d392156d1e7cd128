// A new open file description of a descriptor's pipe or terminal
// (own_description.h).
#include "posix/own_description.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zolf::host {
namespace {

// Whether a descriptor open with access `given` (its O_ACCMODE) may be read
// or written as `wanted` asks.
bool accessAllows(int given, int wanted) { return given == O_RDWR || given == wanted; }

// The terminal a descriptor reaches, told apart from every other one behind
// the same device node (/dev/ptmx stands for every master, /dev/tty for
// whichever terminal controls the caller): false when fd is no terminal.
bool terminalReached(int fd, unsigned* device) { return ::ioctl(fd, TIOCGDEV, device) == 0; }

// The master side of a pseudo-terminal: its open makes a new one.
bool isPseudoTerminalMaster(int fd) {
  unsigned number = 0;
  return ::ioctl(fd, TIOCGPTN, &number) == 0;
}

bool sameObject(int fd, int other) {
  struct stat mine, theirs;
  if (::fstat(fd, &mine) != 0 || ::fstat(other, &theirs) != 0) return false;
  if (mine.st_dev != theirs.st_dev || mine.st_ino != theirs.st_ino) return false;
  if (!S_ISCHR(mine.st_mode)) return true;
  if (mine.st_rdev != theirs.st_rdev) return false;
  unsigned reached = 0, otherReached = 0;
  const bool terminal = terminalReached(fd, &reached);
  if (terminal != terminalReached(other, &otherReached)) return false;
  return !terminal || reached == otherReached;
}

}  // namespace

int openOwnDescription(int fd, int flags) {
  const int saved = errno;
  const int given = ::fcntl(fd, F_GETFL);
  if (given < 0 || (given & O_PATH) || !accessAllows(given & O_ACCMODE, flags & O_ACCMODE) ||
      isPseudoTerminalMaster(fd)) {
    errno = saved;
    return -1;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int own = ::open(path, flags | O_NOCTTY | O_CLOEXEC);
  if (own >= 0 && !sameObject(fd, own)) {
    ::close(own);
    errno = saved;
    return -1;
  }
  if (own < 0) errno = saved;
  return own;
}

}  // namespace zolf::host
