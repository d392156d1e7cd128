// The errno mapping for the faults that no test can make a local disk give
// (a failing disk, a broken pipe, a full quota, a failing close); the others
// are met for real by the POSIX file services' tests and the program's tests.
#include "posix/dos/errno_table.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zolf::host {
namespace {

struct Case {
  int err;
  FaultSite site;
  bool onDevice;
  uint16_t error;     // the DOS error code
  uint16_t extended;  // the extended error of function 59h
  int critical;       // the critical error, criterr::kNone for none
};

TEST(ErrnoTable, FaultsByErrnoAndSite) {
  // The codes as DOS gives them: 2 file not found, 3 path not found, 4 too
  // many open files, 5 access denied, 82 no directory entry; a critical
  // error fails the call with 31 and gives the extended error 19 plus its
  // code: 19 write-protected, 20 unknown unit, 31 general failure.
  const Case cases[] = {
      {EIO, FaultSite::kTransfer, false, 31, 31, criterr::kGeneralFailure},
      {EIO, FaultSite::kClose, false, 31, 31, criterr::kGeneralFailure},
      {EIO, FaultSite::kOpen, false, 31, 31, criterr::kGeneralFailure},
      {EPIPE, FaultSite::kTransfer, true, 31, 31, criterr::kGeneralFailure},
      {ENXIO, FaultSite::kOpen, true, 31, 20, criterr::kUnknownUnit},
      {ENODEV, FaultSite::kOpen, true, 31, 20, criterr::kUnknownUnit},
      {EROFS, FaultSite::kCreate, false, 31, 19, criterr::kWriteProtected},
      {EDQUOT, FaultSite::kCreate, false, 5, 82, criterr::kNone},
      {ENOSPC, FaultSite::kCreate, false, 5, 82, criterr::kNone},
      {ENFILE, FaultSite::kOpen, false, 4, 4, criterr::kNone},
      {ETXTBSY, FaultSite::kOpen, false, 5, 5, criterr::kNone},
      {ENOENT, FaultSite::kOpen, false, 2, 2, criterr::kNone},
      {ENOENT, FaultSite::kCreate, false, 3, 3, criterr::kNone},
      {ENAMETOOLONG, FaultSite::kOpen, false, 3, 3, criterr::kNone},
      {ENOSPC, FaultSite::kClose, false, 5, 5, criterr::kNone},
      {EACCES, FaultSite::kClose, true, 31, 31, criterr::kGeneralFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "errno " << c.err << " at site " << static_cast<int>(c.site));
    const DosFault fault = faultForErrno(c.err, c.site, c.onDevice);
    EXPECT_EQ(fault.error, c.error);
    EXPECT_EQ(fault.extended, c.extended);
    EXPECT_EQ(fault.critical, c.critical);
    if (c.critical != criterr::kNone) {
      EXPECT_EQ(fault.criticalOnDisk, !c.onDevice);
    }
  }
}

TEST(ErrnoTable, FullDiskAndFileSizeLimitAreShortWrites) {
  for (int err : {ENOSPC, EDQUOT, EFBIG}) EXPECT_TRUE(errnoMeansDiskFull(err)) << err;
  for (int err : {EIO, EPIPE, EROFS, EACCES}) EXPECT_FALSE(errnoMeansDiskFull(err)) << err;
}

}  // namespace
}  // namespace zolf::host
