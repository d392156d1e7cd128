/*
 * Asks the kernel about a pipe by poll, fstat and ioctl, without waiting or consuming bytes.
 */
#include "host/dos/pipe_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <string>

namespace zolf::host {

bool writableNow(int fd) {
  pollfd p{fd, POLLOUT, 0};
  // An error condition also makes poll return 1, so true means a write would not wait, not that it
  // will succeed.
  return ::poll(&p, 1, 0) > 0;
}

bool pipeBytesWaiting(int fd) {
  int waiting = 0;
  return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

bool fifoBytesLost(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLERR) && pipeBytesWaiting(fd);
}

int openReadingEnd(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace zolf::host
