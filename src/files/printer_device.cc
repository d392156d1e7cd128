// The printers LPT1 to LPT3: each channel holds a DOS handle of its own on
// the DOS printer of the same number, and every byte sent is one DOS write.
// A printer keeps its column and width for the whole run; unless the channel
// was opened with "BIN", every CR is followed by an LF and a line that
// reaches the width is broken there.
#include <string>

#include "files/device_drivers.h"
#include "files/dos_errors.h"
#include "files/files.h"
#include "runtime/run_error.h"

namespace zolf::files {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kBackspace = 0x08;

int printerNumber(const Channel& c) { return static_cast<int>(c.kind) - static_cast<int>(DeviceKind::kLpt1) + 1; }

// The option text: nothing, or "BIN"; blanks around it, letters folded.
bool binaryOption(std::string_view options) {
  while (!options.empty() && options.front() == ' ') options.remove_prefix(1);
  while (!options.empty() && options.back() == ' ') options.remove_suffix(1);
  if (options.empty()) return false;
  std::string word(options);
  for (char& ch : word)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 0x20);
  if (word != "BIN") raiseRunError(err::kBadFileName);
  return true;
}

// One byte to the printer, one DOS write; the printer's column follows it.
void send(Files& files, Channel& c, PrinterState& printer, uint8_t byte) {
  uint16_t written = 0;
  if (files.dos().write(c.handle, &byte, 1, &written) != host::doserr::kNone)
    raiseForFault(files.dos().lastFault(), err::kDeviceUnavailable, &files.dos());
  if (written != 1) raiseRunError(err::kDeviceUnavailable);
  if (byte == kCr)
    printer.column = 0;
  else if (byte == kBackspace)
    printer.column = printer.column == 0 ? 0 : static_cast<uint8_t>(printer.column - 1);
  else if (byte >= 0x20 && printer.column < 255)
    ++printer.column;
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
  c.width = files.printer(printerNumber(c)).width;
}

void printerWrite(Files& files, Channel& c, uint8_t byte) {
  PrinterState& printer = files.printer(printerNumber(c));
  if (c.binaryPrinter) {
    printer.afterCr = false;
    send(files, c, printer, byte);
    return;
  }
  // The LF of a CR LF went out with the CR.
  const bool afterCr = printer.afterCr;
  printer.afterCr = false;
  if (byte == kLf && afterCr) return;
  send(files, c, printer, byte);
  if (byte == kCr) {
    send(files, c, printer, kLf);
    printer.afterCr = true;
  } else if (byte >= 0x20 && printer.column >= printer.width) {
    send(files, c, printer, kCr);
    send(files, c, printer, kLf);
    printer.afterCr = true;
  }
}

int printerColumn(Files& files, Channel& c) { return files.printer(printerNumber(c)).column; }

}  // namespace zolf::files
