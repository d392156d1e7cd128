/*
 * Checks a disk file against two separate families of locks: flock takes a whole-file lock without
 * waiting, then fcntl only asks whether a record lock conflicts.
 */
#include "posix/dos/lock_probe.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "ports/dos.h"
#include "posix/retry_interrupted.h"

namespace zolf::host {

uint16_t takeLock(RunLoop& loop, int fd, bool writing) {
  if (retryInterrupted(loop, [&] { return ::flock(fd, (writing ? LOCK_EX : LOCK_SH) | LOCK_NB); }) != 0 &&
      errno == EWOULDBLOCK)
    return exterr::kSharingViolation;

  struct flock probe = {};
  probe.l_type = writing ? F_WRLCK : F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // to the end of the file, however long it grows
  probe.l_pid = 0;
  // Where open-file-description locks are not supported this query fails, and the classic one
  // takes over.
  if (retryInterrupted(loop, [&] { return ::fcntl(fd, F_OFD_GETLK, &probe); }) != 0) {
    probe = {};
    probe.l_type = writing ? F_WRLCK : F_RDLCK;
    probe.l_whence = SEEK_SET;
    if (retryInterrupted(loop, [&] { return ::fcntl(fd, F_GETLK, &probe); }) != 0) return 0;
  }
  // The query sets l_type to F_UNLCK when nothing conflicts.
  return probe.l_type == F_UNLCK ? 0 : exterr::kLockViolation;
}

}  // namespace zolf::host
