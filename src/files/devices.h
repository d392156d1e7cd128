#pragma once
/// The table of device kinds: for each, its name, the modes it accepts, its
/// width and line end, and its operations (end-of-file test, fetching a byte,
/// opening, writing a byte, closing).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/channel.h"

namespace zolf::files {

class Files;

struct DeviceOps {
  std::string_view name;  ///< the four-letter device name; empty for a disk file
  DeviceKind kind;
  uint8_t modes;           ///< the modes accepted at open (mode bits)
  uint8_t width;           ///< 255 means no limit
  std::string_view lineEnd;
  int (*endOfFile)(Files&, Channel&);
  bool (*fetch)(Files&, Channel&, uint8_t*);
  void (*open)(Files&, Channel&, std::string_view options);
  void (*write)(Files&, Channel&, uint8_t);
  int (*column)(Files&, Channel&);
  void (*close)(Files&, Channel&);
};

/// The line end of a disk file (and of the devices that share it).
constexpr std::string_view kDiskLineEnd = "\r\n";

/// One row per DeviceKind, in the order of the kinds.
constexpr size_t kDeviceKinds = static_cast<size_t>(DeviceKind::kPipe) + 1;
extern const DeviceOps kDeviceTable[kDeviceKinds];

inline const DeviceOps& deviceOps(DeviceKind kind) { return kDeviceTable[static_cast<size_t>(kind)]; }

/// The named device whose name the first four bytes give (letters folded),
/// or nothing.
const DeviceOps* findDevice(std::string_view name4);

}  // namespace zolf::files
