#include "posix/dos/errno_table.h"

#include <cerrno>

#include "ports/attention.h"

namespace zolf::host {
namespace {

// What an errno means at one kind of call: the codes of the fault. `critical`
// holds a criterr code; an entry with critical == criterr::kNone is a plain
// DOS error.
struct FaultCodes {
  uint16_t error;
  uint16_t extended;
  int critical;
};

constexpr FaultCodes kAccess{doserr::kAccessDenied, exterr::kAccessDenied, criterr::kNone};
constexpr FaultCodes kFile{doserr::kFileNotFound, exterr::kFileNotFound, criterr::kNone};
constexpr FaultCodes kPath{doserr::kPathNotFound, exterr::kPathNotFound, criterr::kNone};
constexpr FaultCodes kHandles{doserr::kTooManyOpenFiles, exterr::kTooManyOpenFiles, criterr::kNone};
constexpr FaultCodes kNoEntry{doserr::kAccessDenied, exterr::kNoDirectoryEntry, criterr::kNone};
constexpr FaultCodes kBadCall{doserr::kInvalidFunction, exterr::kInvalidFunction, criterr::kNone};
constexpr FaultCodes kWriteProtect{0, 0, criterr::kWriteProtected};
constexpr FaultCodes kHardware{0, 0, criterr::kGeneralFailure};
constexpr FaultCodes kNoUnit{0, 0, criterr::kUnknownUnit};
// Full disk at a transfer: the write code turns it into a short write before
// it gets here; anywhere else on a transfer it counts as hardware trouble.
constexpr FaultCodes kFull = kHardware;

struct Row {
  int err;
  FaultCodes open;       // FaultSite::kOpen
  FaultCodes create;     // FaultSite::kCreate
  FaultCodes directory;  // FaultSite::kDirectory
  FaultCodes transfer;   // FaultSite::kTransfer
  FaultCodes close;      // FaultSite::kClose on a file; a device's close is always hardware trouble
  bool diskFull;      // a write meeting it is a short write
};

constexpr Row kRows[] = {
    {ENOENT, kFile, kPath, kPath, kHardware, kAccess, false},
    {ENOTDIR, kPath, kPath, kPath, kHardware, kAccess, false},
    {ENAMETOOLONG, kPath, kPath, kPath, kHardware, kAccess, false},
    {ELOOP, kPath, kPath, kPath, kHardware, kAccess, false},
    {EMFILE, kHandles, kHandles, kHandles, kHandles, kAccess, false},
    {ENFILE, kHandles, kHandles, kHandles, kHandles, kAccess, false},
    {EACCES, kAccess, kAccess, kAccess, kAccess, kAccess, false},
    {EPERM, kAccess, kAccess, kAccess, kAccess, kAccess, false},
    {EISDIR, kAccess, kAccess, kAccess, kAccess, kAccess, false},
    {ETXTBSY, kAccess, kAccess, kAccess, kAccess, kAccess, false},
    {EBADF, kAccess, kAccess, kAccess, kAccess, kAccess, false},
    {EEXIST, kAccess, kAccess, kPath, kAccess, kAccess, false},
    {EINVAL, kAccess, kAccess, kPath, kBadCall, kAccess, false},
    {EROFS, kWriteProtect, kWriteProtect, kWriteProtect, kWriteProtect, kWriteProtect, false},
    {ENOSPC, kNoEntry, kNoEntry, kPath, kFull, kAccess, true},
    {EDQUOT, kNoEntry, kNoEntry, kPath, kFull, kAccess, true},
    {EFBIG, kAccess, kAccess, kPath, kFull, kAccess, true},
    {EIO, kHardware, kHardware, kHardware, kHardware, kHardware, false},
    {ENXIO, kNoUnit, kNoUnit, kNoUnit, kNoUnit, kNoUnit, false},
    {ENODEV, kNoUnit, kNoUnit, kNoUnit, kNoUnit, kNoUnit, false},
    // A pipe or FIFO whose reader has gone: the device failed the write.
    {EPIPE, kAccess, kAccess, kPath, kHardware, kHardware, false},
};

// An errno the table does not name.
constexpr Row kUnknown{0, kAccess, kAccess, kPath, kHardware, kAccess, false};

const Row& rowFor(int err) {
  for (const Row& row : kRows)
    if (row.err == err) return row;
  return kUnknown;
}

}  // namespace

DosFault criticalFault(int critical, bool onDisk) {
  DosFault fault;
  fault.error = doserr::kGeneralFailure;
  fault.extended = static_cast<uint16_t>(19 + critical);
  fault.critical = critical;
  fault.criticalOnDisk = onDisk;
  return fault;
}

DosFault interruptedFault(bool onDevice) {
  DosFault fault = onDevice ? criticalFault(criterr::kGeneralFailure, false) : DosFault::accessDenied();
  fault.interrupted = true;
  return fault;
}

DosFault faultForErrno(int err, FaultSite site, bool onDevice) {
  // A call still interrupted here was cut short by a break or a termination
  // (the others are made again).
  if (err == EINTR) return interruptedFault(onDevice);
  const Row& row = rowFor(err);
  FaultCodes outcome = row.transfer;
  switch (site) {
    case FaultSite::kOpen: outcome = row.open; break;
    case FaultSite::kCreate: outcome = row.create; break;
    case FaultSite::kDirectory: outcome = row.directory; break;
    case FaultSite::kTransfer: outcome = row.transfer; break;
    case FaultSite::kClose:
      // A device whose close fails is in trouble; a file is refused access,
      // unless the disk itself failed.
      outcome = onDevice ? kHardware : row.close;
      break;
  }
  if (outcome.critical != criterr::kNone) return criticalFault(outcome.critical, !onDevice);
  return DosFault::plain(outcome.error, outcome.extended);
}

bool errnoMeansDiskFull(int err) { return rowFor(err).diskFull; }

}  // namespace zolf::host
