// The errno mapping for the faults that no test can make a local disk give
// (a failing disk, a broken pipe, a full quota, a failing close); the others
// are met for real by the POSIX file services' tests and the program's tests.
#include "host/dos/errno_table.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zolf::host {
namespace {

// One row of the table: an errno, the operation it came from and whether a device was behind the
// handle, then the three codes expected from the mapping. The site belongs to the key because one
// errno can map differently: ENOENT gives file not found (2) at an open but path not found (3) at
// a create.
struct Case {
  int err;
  FaultSite site;
  bool onDevice;
  uint16_t error;
  // In rows with a critical error this is 19 plus the critical code; the other rows give a code of
  // their own.
  uint16_t extended;
  int critical;
};

// A critical fault reports this one error code whatever its cause, so only the extended and
// critical codes tell a write-protected disk from an unknown unit.
constexpr uint16_t kCritical = doserr::kGeneralFailure;

TEST(ErrnoTable, FaultsByErrnoAndSite) {
  const Case cases[] = {
      {EIO, FaultSite::kTransfer, false, kCritical, 19 + criterr::kGeneralFailure, criterr::kGeneralFailure},
      {EIO, FaultSite::kClose, false, kCritical, 19 + criterr::kGeneralFailure, criterr::kGeneralFailure},
      {EIO, FaultSite::kOpen, false, kCritical, 19 + criterr::kGeneralFailure, criterr::kGeneralFailure},
      {EPIPE, FaultSite::kTransfer, true, kCritical, 19 + criterr::kGeneralFailure, criterr::kGeneralFailure},
      {ENXIO, FaultSite::kOpen, true, kCritical, 19 + criterr::kUnknownUnit, criterr::kUnknownUnit},
      {ENODEV, FaultSite::kOpen, true, kCritical, 19 + criterr::kUnknownUnit, criterr::kUnknownUnit},
      {EROFS, FaultSite::kCreate, false, kCritical, 19 + criterr::kWriteProtected, criterr::kWriteProtected},
      {EDQUOT, FaultSite::kCreate, false, doserr::kAccessDenied, exterr::kNoDirectoryEntry, criterr::kNone},
      {ENOSPC, FaultSite::kCreate, false, doserr::kAccessDenied, exterr::kNoDirectoryEntry, criterr::kNone},
      {ENFILE, FaultSite::kOpen, false, doserr::kTooManyOpenFiles, 4, criterr::kNone},
      {ETXTBSY, FaultSite::kOpen, false, doserr::kAccessDenied, exterr::kAccessDenied, criterr::kNone},
      {ENOENT, FaultSite::kOpen, false, doserr::kFileNotFound, 2, criterr::kNone},
      {ENOENT, FaultSite::kCreate, false, doserr::kPathNotFound, 3, criterr::kNone},
      {ENAMETOOLONG, FaultSite::kOpen, false, doserr::kPathNotFound, 3, criterr::kNone},
      {ENOSPC, FaultSite::kClose, false, doserr::kAccessDenied, exterr::kAccessDenied, criterr::kNone},
      {EACCES, FaultSite::kClose, true, kCritical, 19 + criterr::kGeneralFailure, criterr::kGeneralFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "errno " << c.err << " at site " << static_cast<int>(c.site));
    const DosFault fault = faultForErrno(c.err, c.site, c.onDevice);
    EXPECT_EQ(fault.error, c.error);
    EXPECT_EQ(fault.extended, c.extended);
    EXPECT_EQ(fault.critical, c.critical);
    if (c.critical != criterr::kNone) {
      // The flag is checked only where a critical error is expected: the EROFS row wants true, the
      // EPIPE row, on a device, false.
      EXPECT_EQ(fault.criticalOnDisk, !c.onDevice);
    }
  }
}

TEST(ErrnoTable, FullDiskAndFileSizeLimitAreShortWrites) {
  // EFBIG counts as a full disk too, while a failing, read-only or forbidden target must not pass
  // for one.
  for (int err : {ENOSPC, EDQUOT, EFBIG}) EXPECT_TRUE(errnoMeansDiskFull(err)) << err;
  for (int err : {EIO, EPIPE, EROFS, EACCES}) EXPECT_FALSE(errnoMeansDiskFull(err)) << err;
}

}  // namespace
}  // namespace zolf::host
