#include "files/devices.h"

#include "files/dos_errors.h"
#include "files/printer_device.h"
#include "files/serial_device.h"
#include "ports/ascii.h"
#include "shared/run_error.h"

namespace zolf::files {
namespace {

constexpr uint8_t kAllModes = mode::kInput | mode::kOutput | mode::kRandom | mode::kAppend | mode::kBinary;
constexpr uint8_t kSerialModes = mode::kInput | mode::kOutput | mode::kRandom | mode::kAppend;
constexpr uint8_t kPrinterModes = mode::kOutput | mode::kRandom;
/// The screen's width before its open takes the screen's own.
constexpr uint8_t kScreenStartWidth = 80;
constexpr uint8_t kPrinterStartWidth = PrinterColumn::kStartWidth;

[[noreturn]] int raiseIllegalFunction(const DeviceServices&, Channel&) { raiseRunError(err::kIllegalFunctionCall); }
[[noreturn]] int raiseBadMode(const DeviceServices&, Channel&) { raiseRunError(err::kBadFileMode); }
bool noFetch(const DeviceServices&, Channel&, uint8_t*) { return false; }
void noOpen(const DeviceServices&, Channel&, const DeviceOpening&) {}
void noWrite(const DeviceServices&, Channel&, uint8_t) {}
void noClose(const DeviceServices&, Channel&) {}
void noLineDone(const DeviceServices&, Channel&) {}
int ownColumn(const DeviceServices&, Channel& c) { return c.column; }

// The screen and the console.
void screenOpen(const DeviceServices& services, Channel& c, const DeviceOpening&) {
  c.width = static_cast<uint8_t>(services.console.width());
}
void screenWrite(const DeviceServices& services, Channel&, uint8_t byte) { services.console.putChar(byte); }
void screenWriteText(const DeviceServices& services, Channel&, std::string_view text) {
  services.console.putText(text);
}
int screenColumn(const DeviceServices& services, Channel&) { return services.console.column(); }
void consoleWrite(const DeviceServices& services, Channel&, uint8_t byte) { services.console.directOut(byte); }

// A line of the screen or the console is on its way to redirected standard
// output once it is written: bytes that did not arrive there are the
// device's failure, as on any character device. Fewer bytes taken than sent
// is a full disk where standard output is a file.
void sendToStandardOutput(const DeviceServices& services, Channel&) {
  switch (services.console.sendOutput()) {
    case OutputSent::kAll:
      return;
    case OutputSent::kFailed:
      raiseForFault(services.dos.lastFault(), err::kDeviceIoError, &services.dos);
    case OutputSent::kShort: {
      uint16_t info = 0;
      const bool file = services.dos.deviceInfo(host::kStdOut, &info) == host::doserr::kNone &&
                        !(info & host::devinfo::kIsDevice);
      raiseRunError(file ? err::kDiskFull : err::kDeviceIoError);
    }
  }
}

[[noreturn]] void removed(const DeviceServices&, Channel&, const DeviceOpening&) {
  raiseRunError(err::kFeatureRemoved);
}

// The screen and the console send each line to redirected standard output
// once it is written; a serial port and a printer send each byte as it is.
constexpr DeviceDriver kKeyboard = {raiseIllegalFunction, noFetch, noOpen, noWrite, ownColumn, noClose, noLineDone, nullptr};
constexpr DeviceDriver kScreen = {raiseIllegalFunction, noFetch, screenOpen, screenWrite, screenColumn, noClose,
                                  sendToStandardOutput, screenWriteText};
constexpr DeviceDriver kConsole = {raiseBadMode, noFetch, noOpen, consoleWrite, ownColumn, noClose,
                                   sendToStandardOutput, nullptr};
constexpr DeviceDriver kSerial = {serialEndOfFile, serialFetch, serialOpen, serialWrite, ownColumn, serialClose,
                                  noLineDone, nullptr};
constexpr DeviceDriver kPrinter = {raiseIllegalFunction, noFetch, printerOpen, printerWrite, printerColumn, noClose,
                                   noLineDone, nullptr};
constexpr DeviceDriver kPipe = {raiseIllegalFunction, noFetch, removed, noWrite, ownColumn, noClose, noLineDone, nullptr};

}  // namespace

// The extern declaration in the header gives this constexpr table external linkage, which a
// constexpr variable would otherwise not have.
constexpr DeviceRow kDeviceTable[kDeviceKinds] = {
    {"", DeviceKind::kDiskFile, kAllModes, kNoWidthLimit, kDiskLineEnd, nullptr},
    {"", DeviceKind::kDosDevice, kAllModes, kNoWidthLimit, kDiskLineEnd, nullptr},
    {"KYBD", DeviceKind::kKybd, mode::kInput, 0, "\r\n", &kKeyboard},
    {"SCRN", DeviceKind::kScrn, mode::kOutput | mode::kRandom, kScreenStartWidth, "\r", &kScreen},
    {"CONS", DeviceKind::kCons, mode::kOutput, kNoWidthLimit, "\r\n", &kConsole},
    {"COM1", DeviceKind::kCom1, kSerialModes, kNoWidthLimit, "\r", &kSerial},
    {"COM2", DeviceKind::kCom2, kSerialModes, kNoWidthLimit, "\r", &kSerial},
    {"LPT1", DeviceKind::kLpt1, kPrinterModes, kPrinterStartWidth, "\r\n", &kPrinter},
    {"LPT2", DeviceKind::kLpt2, kPrinterModes, kPrinterStartWidth, "\r\n", &kPrinter},
    {"LPT3", DeviceKind::kLpt3, kPrinterModes, kPrinterStartWidth, "\r\n", &kPrinter},
    {"PIPE", DeviceKind::kPipe, kRefusedAtOpen, kNoWidthLimit, "\r\n", &kPipe},
};

// The rows stand in the order of DeviceKind, so that a kind is its row's
// index; a named device has a driver, a kind a path opens has none.
namespace {
// Runs at compile time: swapping the COM1 and COM2 rows, for example, stops the build, since row 3
// would then hold the kind with value 4.
constexpr bool rowsInKindOrder() {
  for (size_t i = 0; i < kDeviceKinds; ++i) {
    if (kDeviceTable[i].kind != static_cast<DeviceKind>(i)) return false;
    if (kDeviceTable[i].name.empty() != (kDeviceTable[i].driver == nullptr)) return false;
  }
  return true;
}
static_assert(rowsInKindOrder());
}  // namespace

// The name must be exactly four characters: "lpt1" finds LPT1, "LPT1:" finds nothing. The result
// points into the constant table, so it stays valid and is not to be freed.
const DeviceRow* findDevice(std::string_view name4) {
  for (const DeviceRow& d : kDeviceTable) {
    if (d.driver && name4.size() == 4 && ascii::equalFolded(name4, d.name)) return &d;
  }
  return nullptr;
}

}  // namespace zolf::files
