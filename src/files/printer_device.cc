// The printers LPT1 to LPT3: each channel holds a DOS handle of its own on
// the DOS printer of the same number, and every byte sent is one DOS write.
// A printer keeps its column and width for the whole run; unless the channel
// was opened with "BIN", every CR is followed by an LF and a line that
// reaches the width is broken there.
#include "files/printer_device.h"

#include <string>

#include "files/dos_errors.h"
#include "files/files.h"
#include "host/ascii.h"
#include "shared/run_error.h"

namespace zolf::files {
namespace {

int printerNumber(const Channel& c) { return static_cast<int>(c.kind) - static_cast<int>(DeviceKind::kLpt1) + 1; }

// The option text: nothing, or "BIN"; blanks around it, letters folded.
bool binaryOption(std::string_view options) {
  while (!options.empty() && options.front() == ' ') options.remove_prefix(1);
  while (!options.empty() && options.back() == ' ') options.remove_suffix(1);
  if (options.empty()) return false;
  if (!ascii::equalFolded(options, "BIN")) raiseRunError(err::kBadFileName);
  return true;
}

// One byte to the printer, one DOS write.
void send(Files& files, Channel& c, uint8_t byte) {
  uint16_t written = 0;
  if (files.dos().write(c.handle, &byte, 1, &written) != host::doserr::kNone)
    raiseForFault(files.dos().lastFault(), err::kDeviceUnavailable, &files.dos());
  if (written != 1) raiseRunError(err::kDeviceUnavailable);
}

}  // namespace

void printerOpen(Files& files, Channel& c, std::string_view options) {
  c.binaryPrinter = binaryOption(options);
  host::Dos& dos = files.dos();
  const std::string device = "LPT" + std::to_string(printerNumber(c));
  uint16_t handle = 0;
  if (dos.open(device, host::OpenAccess::kWrite, &handle) != host::doserr::kNone)
    raiseRunError(err::kDeviceUnavailable);
  // A printer that DOS does not report as present cannot take the bytes.
  bool remote = false;
  if (dos.setRawMode(handle) != host::doserr::kNone || dos.isRemote(handle, &remote) != host::doserr::kNone ||
      !remote) {
    dos.close(handle);
    raiseRunError(err::kDeviceUnavailable);
  }
  c.handle = handle;
  c.handleOpen = true;
  c.charDevice = true;
  c.width = static_cast<uint8_t>(files.printer(printerNumber(c)).width());
}

void printerWrite(Files& files, Channel& c, uint8_t byte) {
  PrinterColumn& printer = files.printer(printerNumber(c));
  printer.setBinary(c.binaryPrinter);
  std::string out;
  printer.put(byte, &out);
  for (char b : out) send(files, c, static_cast<uint8_t>(b));
}

int printerColumn(Files& files, Channel& c) { return files.printer(printerNumber(c)).column(); }

}  // namespace zolf::files
