#pragma once
/// The table of device kinds: for each, its name, the modes it accepts, its
/// width and line end, and the driver of a named device (end-of-file test,
/// fetching a byte, opening, writing a byte, its column, closing, the end of
/// a line written).
///
/// A driver sees its channel's record and DeviceServices, the few services
/// of the file layer a device needs, never the channels themselves. After
/// each line written its lineDone sends what the device still holds of it
/// and raises the device's error when that does not arrive. The two
/// kinds a typed path opens (a disk file, a DOS device) have no driver: the
/// channel's own buffer moves their bytes (files.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/channel.h"
#include "files/printer_column.h"
#include "files/text_console.h"
#include "ports/dos.h"
#include "ports/serial_port.h"

namespace zolf::files {

/// The printers LPT1 to LPT3.
constexpr size_t kPrinters = 3;
using Printers = std::array<PrinterColumn, kPrinters>;

/// What a driver may use besides its channel's record.
struct DeviceServices {
  host::Dos& dos;
  TextConsole& console;
  Printers& printers;  ///< each keeps its column and width for the whole run
  host::SerialPorts& serialPorts;
};

/// What an open is given besides the channel: the option text after the
/// colon, and whether another channel is open on a device of the same kind.
struct DeviceOpening {
  std::string_view options;
  bool kindInUse;
};

struct DeviceDriver {
  int (*endOfFile)(const DeviceServices&, Channel&);
  bool (*fetch)(const DeviceServices&, Channel&, uint8_t*);
  void (*open)(const DeviceServices&, Channel&, const DeviceOpening&);
  void (*write)(const DeviceServices&, Channel&, uint8_t);
  int (*column)(const DeviceServices&, Channel&);
  void (*close)(const DeviceServices&, Channel&);
  void (*lineDone)(const DeviceServices&, Channel&);
  /// A text written as write() of each byte in turn would, in one call;
  /// nothing where the device takes its bytes one by one.
  void (*writeText)(const DeviceServices&, Channel&, std::string_view);
};

/// A row with no modes is refused by its driver's open, whatever the mode.
constexpr uint8_t kRefusedAtOpen = 0;

struct DeviceRow {
  std::string_view name;  ///< the four-letter device name; empty for the kinds a path opens
  DeviceKind kind;
  uint8_t modes;           ///< the modes accepted at open (mode bits)
  uint8_t width;           ///< kNoWidthLimit, or the width at open
  std::string_view lineEnd;
  const DeviceDriver* driver;  ///< nothing for the kinds a path opens
};

/// The line end of a disk file (and of the devices that share it).
constexpr std::string_view kDiskLineEnd = "\r\n";

/// One row per DeviceKind, in the order of the kinds.
constexpr size_t kDeviceKinds = static_cast<size_t>(DeviceKind::kPipe) + 1;
extern const DeviceRow kDeviceTable[kDeviceKinds];

inline const DeviceRow& deviceRow(DeviceKind kind) { return kDeviceTable[static_cast<size_t>(kind)]; }

/// A disk file or a DOS device: a kind that a typed path opens, whose bytes
/// go through the channel's buffer.
inline bool openedByPath(DeviceKind kind) { return deviceRow(kind).driver == nullptr; }

/// The named device whose name the first four bytes give (letters folded),
/// or nothing.
const DeviceRow* findDevice(std::string_view name4);

}  // namespace zolf::files
