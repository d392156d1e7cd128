#pragma once
/// The whole-file lock that an open disk file holds while its handle is open
/// (shared to read, exclusive to write), and the test for a conflicting
/// record lock that another process holds.

#include <cstdint>

#include "ports/run_loop.h"

namespace zolf::host {

/// Takes the lock on fd: a second run (or any program that honours such
/// locks) can then neither write a file that is being read or written, nor
/// read one that is being written. Then tests for a conflicting record lock.
/// Gives the extended error of a conflict (exterr::kSharingViolation,
/// exterr::kLockViolation), or 0. A file system that has no such locks gives
/// no conflict.
uint16_t takeLock(RunLoop& loop, int fd, bool writing);

}  // namespace zolf::host
