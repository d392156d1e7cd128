#pragma once
/// An open file or device addressed by a channel number, and the kinds of
/// device a channel can be connected to.

#include <cstdint>
#include <memory>
#include <string>

#include "files/line_width.h"
#include "ports/serial_port.h"

namespace zolf::files {

/// Channels are numbered from 1 to this.
constexpr int kHighestChannel = 255;

/// Open modes (the low byte of the mode word).
namespace mode {
constexpr uint8_t kInput = 1;
constexpr uint8_t kOutput = 2;
constexpr uint8_t kRandom = 4;
constexpr uint8_t kAppend = 8;
constexpr uint8_t kBinary = 32;
}  // namespace mode

/// What a channel is connected to. A typed path opens a disk file, or a DOS
/// device when DOS reports the handle to be a character device (a plain
/// device name such as NUL or PRN); the others are the named devices.
enum class DeviceKind : uint8_t { kDiskFile, kDosDevice, kKybd, kScrn, kCons, kCom1, kCom2, kLpt1, kLpt2, kLpt3, kPipe };

struct Channel {
  uint8_t number = 0;
  uint8_t mode = 0;
  uint16_t handle = 0;
  DeviceKind kind = DeviceKind::kDiskFile;
  uint8_t width = kNoWidthLimit;
  /// The end of the data was met. On the kinds a path opens it stays where
  /// it was met: at the end of the buffer (a read delivered nothing) or, on
  /// a disk file, at its first Ctrl-Z, which stays unread; so a test for a
  /// byte at the position there finds none without looking at this flag.
  bool endReached = false;
  /// The last line read from a named device ended at a CR, and no byte after
  /// it was looked at: with an LF alone ending lines too, an LF next is the
  /// rest of that line end.
  bool endedAtCr = false;
  bool consoleIn = false;
  bool consoleOut = false;
  bool truncatePending = false;
  bool binaryPrinter = false;
  bool handleOpen = false;  ///< a DOS handle is held and must be closed
  /// A disk file opened in a mode other than binary: its lines go through
  /// the buffer as they stand.
  bool plainFile = false;
  uint16_t bufferSize = 0;
  uint16_t count = 0;     ///< bytes delivered by the last read
  uint16_t position = 0;  ///< next byte to read, or bytes pending to write
  /// Printable bytes written since the last CR (a named device; the kinds a
  /// path opens have no width to keep it for).
  uint8_t column = 0;
  uint16_t block = 0;     ///< offset of the buffer block in the string store
  uint8_t* buffer = nullptr;
  std::string path;       ///< the full path, to find the same file open twice
  /// The same path in the case typed, as the host is given it: the host
  /// matches names the way DOS does, so it is the same file.
  std::string hostPath;
  std::unique_ptr<host::SerialPort> serial;  ///< the port of a COM device
  /// The rest of a line whose writing a break or a termination request cut
  /// short, after what the buffer holds: written at the close as far as the
  /// device takes it at once (the run is ending and nothing waits), so that
  /// a device that takes it ends with whole lines.
  std::string held;

  /// A channel has exactly one mode, so one bit test tells output and append.
  bool writing() const { return (mode & (mode::kOutput | mode::kAppend)) != 0; }
  /// Every kind but a disk file is a character device, whose failures are
  /// device errors.
  bool characterDevice() const { return kind != DeviceKind::kDiskFile; }
};

}  // namespace zolf::files
