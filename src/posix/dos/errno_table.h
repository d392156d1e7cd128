#pragma once
/// The one mapping from POSIX errno values to what a DOS call reports: the
/// DOS error code, the extended error of function 59h and, for faults DOS
/// would have met as hardware trouble, the critical error of int 24h.

#include "ports/dos.h"

namespace zolf::host {

/// Which kind of call met the errno; some faults mean different things at an
/// open, at a create and at a transfer.
enum class FaultSite {
  kOpen,       ///< 3Dh: opening the last component of a path
  kCreate,     ///< 3Ch: making (or cutting) the last component
  kDirectory,  ///< walking an earlier component of a path
  kTransfer,   ///< 3Fh, 40h, 42h and the cut of a 0-byte write
  kClose,      ///< 3Eh
};

/// The fault for an errno met at a site. onDevice tells whether the call
/// concerned a character device (the critical error is then not a disk one).
/// EINTR is a call cut short by a break or a termination: the interrupted
/// fault.
DosFault faultForErrno(int err, FaultSite site, bool onDevice);

/// Whether a write that fails with this errno has met a full disk, which DOS
/// reports as a short write and not as an error.
bool errnoMeansDiskFull(int err);

/// The fault of a call ended by a break or a termination request: a general
/// failure on a device, access denied on a file.
DosFault interruptedFault(bool onDevice);

/// A critical error as DOS would report it: the call fails with
/// doserr::kGeneralFailure and the extended error is 19 plus the code.
DosFault criticalFault(int critical, bool onDisk);

}  // namespace zolf::host
