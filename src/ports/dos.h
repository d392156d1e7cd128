#pragma once
/// The program's view of the operating system's file services: handles, DOS
/// error codes, device information and drives, as the rest of the program
/// expects them. One real implementation works over POSIX (posix_dos.h); tests
/// substitute a fake where a real fault cannot be made.
///
/// Every call returns a DOS error code, 0 on success, and never throws. After a
/// failure, lastFault() tells what DOS's extended error call (59h) and its
/// critical-error handler (int 24h) would have seen.

#include <cstdint>
#include <string>

#include "ports/screen_model.h"

namespace zolf::host {

/// Standard handles, as under DOS.
constexpr uint16_t kStdIn = 0;
constexpr uint16_t kStdOut = 1;
constexpr uint16_t kStdErr = 2;

/// Where a seek (42h) counts its distance from.
namespace seekfrom {
constexpr uint8_t kStart = 0;
constexpr uint8_t kCurrent = 1;
constexpr uint8_t kEnd = 2;
}  // namespace seekfrom

/// DOS error codes returned by the calls below.
namespace doserr {
constexpr uint16_t kNone = 0;
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInvalidDrive = 15;
constexpr uint16_t kGeneralFailure = 31;  // a critical error ended the call
}  // namespace doserr

/// Extended error codes (function 59h) that the program gives or looks at.
/// Those below 32 repeat the DOS error code of the same fault.
namespace exterr {
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInvalidDrive = 15;
constexpr uint16_t kSharingViolation = 32;
constexpr uint16_t kLockViolation = 33;
constexpr uint16_t kNoDirectoryEntry = 82;
}  // namespace exterr

/// Critical-error codes, as the critical-error handler receives them.
namespace criterr {
constexpr int kNone = -1;
constexpr int kWriteProtected = 0;
constexpr int kUnknownUnit = 1;
constexpr int kNotReady = 2;
constexpr int kCrcError = 4;
constexpr int kSeekError = 6;
constexpr int kUnknownMedia = 7;
constexpr int kSectorNotFound = 8;
constexpr int kOutOfPaper = 9;
constexpr int kWriteFault = 0x0A;
constexpr int kReadFault = 0x0B;
constexpr int kGeneralFailure = 0x0C;
}  // namespace criterr

/// What is known about the last failed call.
struct DosFault {
  uint16_t error = doserr::kNone;  ///< the DOS error code the call returned
  uint16_t extended = 0;           ///< the extended error of function 59h
  int critical = criterr::kNone;   ///< the critical error raised, if any
  bool criticalOnDisk = false;     ///< the critical error concerns a block device
  /// The call was ended by the operator's break or a termination request
  /// before it could deliver (a read, an open or a close that waits, or any
  /// read once the break is noted).
  bool interrupted = false;

  /// A plain DOS error (no critical error) with its extended error.
  static constexpr DosFault plain(uint16_t error, uint16_t extended) {
    DosFault fault;
    fault.error = error;
    fault.extended = extended;
    return fault;
  }
  static constexpr DosFault invalidFunction() { return plain(doserr::kInvalidFunction, exterr::kInvalidFunction); }
  static constexpr DosFault fileNotFound() { return plain(doserr::kFileNotFound, exterr::kFileNotFound); }
  static constexpr DosFault pathNotFound() { return plain(doserr::kPathNotFound, exterr::kPathNotFound); }
  static constexpr DosFault tooManyOpenFiles() { return plain(doserr::kTooManyOpenFiles, exterr::kTooManyOpenFiles); }
  /// Access denied; the extended error tells why (a lock, a full directory).
  static constexpr DosFault accessDenied(uint16_t extended = exterr::kAccessDenied) {
    return plain(doserr::kAccessDenied, extended);
  }
  static constexpr DosFault invalidHandle() { return plain(doserr::kInvalidHandle, exterr::kInvalidHandle); }
  static constexpr DosFault invalidDrive() { return plain(doserr::kInvalidDrive, exterr::kInvalidDrive); }

  /// Whether this is the fault of a failed call (and not the empty fault).
  constexpr bool failed() const { return error != doserr::kNone; }
};

/// Access codes of function 3Dh.
enum class OpenAccess : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

/// Bits of the device information word of function 4400h.
namespace devinfo {
constexpr uint16_t kConsoleIn = 0x0001;
constexpr uint16_t kConsoleOut = 0x0002;
constexpr uint16_t kNul = 0x0004;
constexpr uint16_t kRaw = 0x0020;
constexpr uint16_t kIsDevice = 0x0080;
}  // namespace devinfo

class Dos {
 public:
  virtual ~Dos() = default;

  /// Gives the console device CON the screen it draws on: what is written to
  /// a handle of CON goes through the teletype of the screen model that the
  /// console draws through too (glyphs, with only bell, backspace, CR and LF
  /// acting). Without one (null), such writes are drawn on the terminal as
  /// glyphs in the same way, no byte of them acting otherwise.
  virtual void setConsoleScreen(ScreenModel* screen) {}

  /// 3Dh: opens an existing file or device by its full path (drive letter,
  /// ':', '\' and the components, as the name rules built it, in the case the
  /// operator typed it).
  virtual uint16_t open(const std::string& path, OpenAccess access, uint16_t* handle) = 0;
  /// 3Ch: creates a file (or cuts an existing one to length 0) with the
  /// normal attribute and opens it for reading and writing.
  virtual uint16_t create(const std::string& path, uint16_t* handle) = 0;
  /// 3Eh.
  virtual uint16_t close(uint16_t handle) = 0;
  /// 45h: a second handle on what an open handle stands for, sharing its
  /// position; closing either leaves the other open.
  virtual uint16_t duplicate(uint16_t handle, uint16_t* copy) = 0;
  /// 3Fh: *got is 0 at the end of the data.
  virtual uint16_t read(uint16_t handle, uint8_t* buffer, uint16_t size, uint16_t* got) = 0;
  /// 40h: a size of 0 cuts the file at its current position.
  virtual uint16_t write(uint16_t handle, const uint8_t* buffer, uint16_t size, uint16_t* written) = 0;
  /// 42h: whence is one of seekfrom.
  virtual uint16_t seek(uint16_t handle, uint8_t whence, int32_t offset, uint32_t* position) = 0;
  /// 4400h: the device information word (devinfo bits).
  virtual uint16_t deviceInfo(uint16_t handle, uint16_t* info) = 0;
  /// 4401h: switches a character device to raw mode.
  virtual uint16_t setRawMode(uint16_t handle) = 0;
  /// 440Ah: whether the handle is remote (bit 15 of the answer).
  virtual uint16_t isRemote(uint16_t handle, bool* remote) = 0;
  /// 59h and the critical-error handler: what the last failed call met.
  virtual DosFault lastFault() = 0;
  /// 0Dh: disk reset.
  virtual void resetDisks() = 0;

  /// 19h: the current drive, 0 for A.
  virtual uint8_t currentDrive() = 0;
  /// 36h: whether a drive exists; drive 0 is the default drive, 1 is A.
  /// kInvalidDrive when it does not; a drive without a disk fails with a
  /// critical error (not ready).
  virtual uint16_t diskFreeSpace(uint8_t drive) = 0;
  /// 47h: the current directory of a drive (0 default, 1 A), without the
  /// leading '\' (empty for the root).
  virtual uint16_t currentDirectory(uint8_t drive, std::string* directory) = 0;
};

}  // namespace zolf::host
