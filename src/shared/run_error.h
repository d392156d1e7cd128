#pragma once
/// A raised run-time error: a C++ exception carrying the 16-bit code (group in
/// the high byte, number in the low byte). Services throw it and never return
/// an error code; the run-time catches it once and reports it.

#include <cstdint>

namespace zolf {

struct RunError {
  uint16_t code;
};

/// Numbered errors (group 00h) and the fatal conditions the program raises.
namespace err {
constexpr uint16_t kIllegalFunctionCall = 5;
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
constexpr uint16_t kFeatureUnavailable = 73;
constexpr uint16_t kPathFileAccessError = 75;
constexpr uint16_t kPathNotFound = 76;
constexpr uint16_t kFeatureRemoved = 80;
constexpr uint16_t kStringSpaceCorrupt = 0x9000;
}  // namespace err

[[noreturn]] inline void raiseRunError(uint16_t code) { throw RunError{code}; }

}  // namespace zolf
