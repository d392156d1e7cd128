// The printers LPT1 to LPT3: each channel holds a DOS handle of its own on
// the DOS printer of the same number, and every byte sent is one DOS write.
// A printer keeps its column and width for the whole run; unless the channel
// was opened with "BIN", every CR is followed by an LF and a line that
// reaches the width is broken there.
#include "files/printer_device.h"

#include <string>

#include "files/dos_errors.h"
#include "ports/ascii.h"
#include "shared/run_error.h"

namespace zolf::files {
namespace {

int printerNumber(const Channel& c) { return static_cast<int>(c.kind) - static_cast<int>(DeviceKind::kLpt1) + 1; }
PrinterColumn& printerOf(const DeviceServices& services, const Channel& c) {
  return services.printers[static_cast<size_t>(printerNumber(c) - 1)];
}

// The option text: nothing, or "BIN"; blanks around it, letters folded.
bool binaryOption(std::string_view options) {
  while (!options.empty() && options.front() == ' ') options.remove_prefix(1);
  while (!options.empty() && options.back() == ' ') options.remove_suffix(1);
  if (options.empty()) return false;
  if (!ascii::equalFolded(options, "BIN")) raiseRunError(err::kBadFileName);
  return true;
}

// One byte to the printer, one DOS write.
void send(host::Dos& dos, Channel& c, uint8_t byte) {
  uint16_t written = 0;
  if (dos.write(c.handle, &byte, 1, &written) != host::doserr::kNone)
    raiseForFault(dos.lastFault(), err::kDeviceUnavailable, &dos);
  if (written != 1) raiseRunError(err::kDeviceUnavailable);
}

}  // namespace

void printerOpen(const DeviceServices& services, Channel& c, const DeviceOpening& opening) {
  c.binaryPrinter = binaryOption(opening.options);
  host::Dos& dos = services.dos;
  const std::string device = "LPT" + std::to_string(printerNumber(c));
  uint16_t handle = 0;
  if (dos.open(device, host::OpenAccess::kWrite, &handle) != host::doserr::kNone)
    raiseRunError(err::kDeviceUnavailable, dos.lastFault().interrupted);
  // A printer that DOS does not report as present cannot take the bytes.
  bool remote = false;
  const bool failed =
      dos.setRawMode(handle) != host::doserr::kNone || dos.isRemote(handle, &remote) != host::doserr::kNone;
  if (failed || !remote) {
    const bool cut = failed && dos.lastFault().interrupted;
    dos.close(handle);
    raiseRunError(err::kDeviceUnavailable, cut);
  }
  c.handle = handle;
  c.handleOpen = true;
  c.width = static_cast<uint8_t>(printerOf(services, c).width());
}

void printerWrite(const DeviceServices& services, Channel& c, uint8_t byte) {
  PrinterColumn& printer = printerOf(services, c);
  printer.setBinary(c.binaryPrinter);
  std::string out;
  printer.put(byte, &out);
  for (char b : out) send(services.dos, c, static_cast<uint8_t>(b));
}

int printerColumn(const DeviceServices& services, Channel& c) { return printerOf(services, c).column(); }

}  // namespace zolf::files
