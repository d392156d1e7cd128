/*
 * Two constant tables carry a name to its host target: the first turns a path component into a
 * device, the second turns that device into a path or a command. Names that share a device, such
 * as PRN and LPT1, therefore share its route and its environment variable.
 */
#include "posix/dos/dos_devices.h"

#include <cstdlib>

#include "ports/ascii.h"
#include "posix/dos/name_match.h"

namespace zolf::host {
namespace {

struct DeviceName {
  const char* name;
  NamedDevice device;
};

constexpr DeviceName kDeviceNames[] = {
    {"NUL", NamedDevice::kNul},   {"CON", NamedDevice::kCon},   {"PRN", NamedDevice::kLpt1},
    {"AUX", NamedDevice::kCom1},  {"LPT1", NamedDevice::kLpt1}, {"LPT2", NamedDevice::kLpt2},
    {"LPT3", NamedDevice::kLpt3}, {"COM1", NamedDevice::kCom1}, {"COM2", NamedDevice::kCom2},
};

struct DeviceRoute {
  NamedDevice device;
  DeviceTarget::Kind kind;
  const char* variable;      // environment variable that names the host file, or null
  const char* defaultPath;   // used when the variable is unset, or null
};

constexpr DeviceRoute kRoutes[] = {
    {NamedDevice::kNul, DeviceTarget::Kind::kNull, nullptr, "/dev/null"},
    {NamedDevice::kCon, DeviceTarget::Kind::kTerminal, nullptr, "/dev/tty"},
    {NamedDevice::kLpt1, DeviceTarget::Kind::kPrinter, "ZOLF_LPT1", nullptr},
    {NamedDevice::kLpt2, DeviceTarget::Kind::kPrinter, "ZOLF_LPT2", nullptr},
    {NamedDevice::kLpt3, DeviceTarget::Kind::kPrinter, "ZOLF_LPT3", nullptr},
    {NamedDevice::kCom1, DeviceTarget::Kind::kSerial, "ZOLF_COM1", "/dev/ttyS0"},
    {NamedDevice::kCom2, DeviceTarget::Kind::kSerial, "ZOLF_COM2", "/dev/ttyS1"},
};

}  // namespace

std::optional<NamedDevice> namedDevice(const std::string& component) {
  // Without a dot, find gives npos and the whole component is kept; "nul.txt" is cut to "nul" and
  // matches, while "console" matches nothing.
  std::string base = component.substr(0, component.find('.'));
  for (const DeviceName& entry : kDeviceNames)
    if (ascii::equalFolded(base, entry.name)) return entry.device;
  return std::nullopt;
}

DeviceTarget deviceTarget(NamedDevice device) {
  DeviceTarget target;
  for (const DeviceRoute& route : kRoutes) {
    if (route.device != device) continue;
    target.kind = route.kind;
    // Null here means either no variable for this device or an unset one; both fall through to the
    // default path.
    const char* value = route.variable ? std::getenv(route.variable) : nullptr;
    if (value && *value) {
      if (route.kind == DeviceTarget::Kind::kPrinter && value[0] == '|')
        target.command = value + 1;
      else
        target.hostPath = value;
    } else if (!value && route.defaultPath) {
      // Only a null value gets here: ZOLF_COM1 set but empty leaves hostPath empty, making the
      // port unavailable instead of /dev/ttyS0.
      target.hostPath = route.defaultPath;
    }
  }
  return target;
}

}  // namespace zolf::host
