#pragma once
/// The plain DOS device names (NUL, CON, PRN, AUX, LPT1 to LPT3, COM1, COM2)
/// and the host files that stand for them. A device name is recognised as the
/// last component of any path, with or without an extension, in any case.

#include <optional>
#include <string>

namespace zolf::host {

enum class NamedDevice { kNul, kCon, kLpt1, kLpt2, kLpt3, kCom1, kCom2 };

/// The device a last path component names, or nothing for a file name.
std::optional<NamedDevice> namedDevice(const std::string& component);

/// Where a device leads on this host.
struct DeviceTarget {
  enum class Kind { kNull, kTerminal, kPrinter, kSerial };
  Kind kind = Kind::kNull;
  std::string hostPath;     ///< the file or device to open; empty when unavailable
  std::string command;      ///< a printer that is a command: its text, after the '|'
};

/// Looks the device up: NUL is /dev/null, CON the controlling terminal
/// /dev/tty, PRN and LPTn the file named by ZOLF_LPTn (PRN is LPT1), or the
/// command it names when its value starts with '|' (an unset or empty
/// variable: no printer), AUX and COMn the device named by ZOLF_COMn (default
/// /dev/ttyS0, /dev/ttyS1). The environment is read at each call.
DeviceTarget deviceTarget(NamedDevice device);

}  // namespace zolf::host
