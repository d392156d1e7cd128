#pragma once
/// A raised run-time error: a C++ exception carrying the 16-bit code (group in
/// the high byte, number in the low byte). Services throw it and never return
/// an error code; the run-time catches it once and reports it.

#include <cstdint>

namespace zolf {

struct RunError {
  uint16_t code;
  /// The failed call was cut short by a break or a termination request (its
  /// fault was the interrupted one): while one of them is wanted, the run
  /// ends by that exit path instead of reporting the error.
  bool cut = false;
};

/// Numbered errors (group 00h) and the fatal conditions the program raises.
namespace err {
constexpr uint16_t kIllegalFunctionCall = 5;
constexpr uint16_t kOverflow = 6;
constexpr uint16_t kOutOfMemory = 7;
constexpr uint16_t kSubscriptOutOfRange = 9;
constexpr uint16_t kOutOfStringSpace = 14;
constexpr uint16_t kStringFormulaTooComplex = 16;
constexpr uint16_t kDeviceTimeout = 24;
constexpr uint16_t kDeviceFault = 25;
constexpr uint16_t kOutOfPaper = 27;
constexpr uint16_t kBadFileNameOrNumber = 52;
constexpr uint16_t kFileNotFound = 53;
constexpr uint16_t kBadFileMode = 54;
constexpr uint16_t kFileAlreadyOpen = 55;
constexpr uint16_t kDeviceIoError = 57;
constexpr uint16_t kDiskFull = 61;
constexpr uint16_t kInputPastEndOfFile = 62;
constexpr uint16_t kBadFileName = 64;
constexpr uint16_t kTooManyFiles = 67;
constexpr uint16_t kDeviceUnavailable = 68;
constexpr uint16_t kPermissionDenied = 70;
constexpr uint16_t kDiskNotReady = 71;
constexpr uint16_t kDiskMediaError = 72;
constexpr uint16_t kPathFileAccessError = 75;
constexpr uint16_t kPathNotFound = 76;
constexpr uint16_t kFeatureRemoved = 80;
constexpr uint16_t kStringSpaceCorrupt = 0x9000;
/// Memory ran out while the run was still being set up.
constexpr uint16_t kFatalOutOfMemory = 0x9802;
}  // namespace err

/// The ranges of codes, which fix the form of a code's report and the exit
/// path by which the run ends.
namespace codes {
/// Below this, a report names the line of the failing call as well.
constexpr uint16_t kFirstWithoutLine = 0x9400;
/// From this on, a fatal error: its report names neither the module nor the
/// location, and the run ends without the closing prompt.
constexpr uint16_t kFirstFatal = 0x9800;
/// The group (high byte) of the low-level fatal conditions, whose report is
/// their text alone.
constexpr uint8_t kFatalConditionGroup = 0x9A;

constexpr uint8_t group(uint16_t code) { return static_cast<uint8_t>(code >> 8); }
constexpr bool isFatal(uint16_t code) { return code >= kFirstFatal; }
}  // namespace codes

[[noreturn]] inline void raiseRunError(uint16_t code, bool cut = false) { throw RunError{code, cut}; }

}  // namespace zolf
