/*
 * Turns a DOS fault into a run-time error number. A critical error is decided first, by sharing or
 * lock violation and then by the table; without one, the caller's own code is raised.
 */
#include "files/dos_errors.h"

#include "shared/run_error.h"

namespace zolf::files {
namespace {

struct CriticalRow {
  int critical;
  int onDisk;  // 1 only on a disk, 0 only on a character device, -1 either
  uint16_t error;
};

// Looked up after the sharing and lock violations, in this order.
constexpr CriticalRow kCriticalErrors[] = {
    {host::criterr::kWriteProtected, -1, err::kPermissionDenied},
    {host::criterr::kUnknownUnit, -1, err::kDeviceUnavailable},
    {host::criterr::kOutOfPaper, -1, err::kOutOfPaper},
    {host::criterr::kWriteFault, -1, err::kDeviceFault},
    {host::criterr::kNotReady, 1, err::kDiskNotReady},
    {host::criterr::kNotReady, 0, err::kDeviceTimeout},
    {host::criterr::kUnknownMedia, 1, err::kDiskMediaError},
};

}  // namespace

bool isSharingOrLock(const host::DosFault& fault) {
  return fault.extended == host::exterr::kSharingViolation || fault.extended == host::exterr::kLockViolation;
}

uint16_t accessDeniedCode(const host::DosFault& fault) {
  return isSharingOrLock(fault) ? err::kPermissionDenied : err::kPathFileAccessError;
}

uint16_t criticalErrorCode(const host::DosFault& fault, host::Dos* dos) {
  if (isSharingOrLock(fault)) return err::kPermissionDenied;
  // Done here because the caller raises the returned code and gets no later chance; a null dos
  // skips the reset.
  if (fault.critical == host::criterr::kWriteProtected && dos) dos->resetDisks();
  for (const CriticalRow& row : kCriticalErrors) {
    if (row.critical != fault.critical) continue;
    // Not ready on a character device (0) passes over the disk row (1) and takes the next, giving
    // kDeviceTimeout.
    if (row.onDisk >= 0 && row.onDisk != (fault.criticalOnDisk ? 1 : 0)) continue;
    return row.error;
  }
  // Also reached by unknown media on a character device, whose only row is for disks.
  return err::kDeviceIoError;
}

void raiseForFault(const host::DosFault& fault, uint16_t otherwise, host::Dos* dos) {
  // Does not return, so otherwise is raised only without a critical error, even for a sharing
  // violation.
  if (fault.critical != host::criterr::kNone) raiseRunError(criticalErrorCode(fault, dos), fault.interrupted);
  raiseRunError(otherwise, fault.interrupted);
}

}  // namespace zolf::files
