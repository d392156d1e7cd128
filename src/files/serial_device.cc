// The serial ports COM1 and COM2 over the host's serial-port service. The
// option text sets the line; received data ends at the first Ctrl-Z or when
// the line hangs up; each byte sent is one write; no LF is added to the CR
// that ends a line.
#include "files/serial_device.h"

#include "files/dos_errors.h"
#include "files/serial_options.h"
#include "ports/ascii.h"
#include "shared/run_error.h"

namespace zolf::files {
namespace {

using ascii::kCtrlZ;

int portNumber(const Channel& c) { return c.kind == DeviceKind::kCom2 ? 2 : 1; }

host::OpenAccess portAccess(const Channel& c) {
  if (c.mode == mode::kInput) return host::OpenAccess::kRead;
  if (c.writing()) return host::OpenAccess::kWrite;
  return host::OpenAccess::kReadWrite;
}

}  // namespace

void serialOpen(const DeviceServices& services, Channel& c, const DeviceOpening& opening) {
  const std::optional<host::SerialSettings> settings = parseSerialOptions(opening.options);
  if (!settings) raiseRunError(err::kBadFileName);
  if (opening.kindInUse) raiseRunError(err::kFileAlreadyOpen);
  std::unique_ptr<host::SerialPort> port = services.serialPorts.make();
  if (port->open(portNumber(c), portAccess(c)) != host::doserr::kNone) raiseRunError(err::kDeviceUnavailable);
  if (port->configure(*settings) != host::doserr::kNone) {
    port->close();
    raiseRunError(err::kBadFileName);
  }
  if (c.mode == mode::kAppend) c.mode = mode::kOutput;
  c.serial = std::move(port);
}

bool serialFetch(const DeviceServices& services, Channel& c, uint8_t* byte) {
  if (c.endReached) return false;
  if (c.position == c.count) {
    // One byte per request: what the port sends after the line is its own.
    uint16_t got = 0;
    if (c.serial->read(c.buffer, 1, &got) != host::doserr::kNone)
      raiseForFault(c.serial->lastFault(), err::kDeviceIoError, &services.dos);
    if (got == 0) {
      c.endReached = true;
      return false;
    }
    c.count = got;
    c.position = 0;
  }
  *byte = c.buffer[c.position++];
  if (*byte == kCtrlZ) {
    c.endReached = true;
    return false;
  }
  return true;
}

int serialEndOfFile(const DeviceServices& services, Channel& c) {
  if (c.writing()) raiseRunError(err::kBadFileMode);
  uint8_t byte;
  if (!serialFetch(services, c, &byte)) return -1;
  --c.position;  // the byte stays for the next read
  return 0;
}

void serialWrite(const DeviceServices& services, Channel& c, uint8_t byte) {
  uint16_t written = 0;
  if (c.serial->write(&byte, 1, &written) != host::doserr::kNone)
    raiseForFault(c.serial->lastFault(), err::kDeviceIoError, &services.dos);
  if (written != 1) raiseRunError(err::kDeviceIoError);
}

void serialClose(const DeviceServices& services, Channel& c) {
  std::unique_ptr<host::SerialPort> port = std::move(c.serial);
  if (port && port->close() != host::doserr::kNone)
    raiseForFault(port->lastFault(), err::kDeviceIoError, &services.dos);
}

}  // namespace zolf::files
