#include "files/devices.h"

#include "files/files.h"
#include "files/printer_device.h"
#include "files/serial_device.h"
#include "host/ascii.h"
#include "runtime/run_error.h"

namespace zolf::files {
namespace {

constexpr uint8_t kAllModes = mode::kInput | mode::kOutput | mode::kRandom | mode::kAppend | mode::kBinary;

[[noreturn]] int raiseIllegalFunction(Files&, Channel&) { raiseRunError(err::kIllegalFunctionCall); }
[[noreturn]] int raiseBadMode(Files&, Channel&) { raiseRunError(err::kBadFileMode); }
bool noFetch(Files&, Channel&, uint8_t*) { return false; }
void noOpen(Files&, Channel&, std::string_view) {}
void noWrite(Files&, Channel&, uint8_t) {}
void noClose(Files&, Channel&) {}
int ownColumn(Files&, Channel& c) { return c.column; }

// Disk files (and DOS devices opened by a plain name).
int diskEndOfFile(Files& files, Channel& c) {
  if (c.writing()) raiseRunError(err::kBadFileMode);
  // Looks at the next byte without taking it.
  return files.byteWaiting(c) ? 0 : -1;
}
bool diskFetch(Files& files, Channel& c, uint8_t* byte) { return files.fetchByte(c, byte); }
void diskWrite(Files& files, Channel& c, uint8_t byte) { files.writeBufferedByte(c, byte); }
void diskClose(Files& files, Channel& c) {
  if (!c.writing()) return;
  // A character device's buffer is written at each line end; it holds bytes
  // here only after a break cut a write short.
  if (!c.charDevice || c.position > 0) files.writeOut(c);
  files.writeHeld(c);
}

// The screen and the console.
void screenWrite(Files& files, Channel&, uint8_t byte) { files.console().putChar(byte); }
int screenColumn(Files& files, Channel&) { return files.console().column(); }
void consoleWrite(Files& files, Channel&, uint8_t byte) { files.console().directOut(byte); }

[[noreturn]] void removed(Files&, Channel&, std::string_view) { raiseRunError(err::kFeatureRemoved); }

}  // namespace

constexpr DeviceOps kDeviceTable[kDeviceKinds] = {
    {"", DeviceKind::kDiskFile, kAllModes, 255, kDiskLineEnd, diskEndOfFile, diskFetch, noOpen, diskWrite, ownColumn, diskClose},
    {"KYBD", DeviceKind::kKybd, mode::kInput, 0, "\r\n", raiseIllegalFunction, noFetch, noOpen, noWrite, ownColumn, noClose},
    {"SCRN", DeviceKind::kScrn, mode::kOutput | mode::kRandom, 80, "\r", raiseIllegalFunction, noFetch, noOpen, screenWrite, screenColumn, noClose},
    {"CONS", DeviceKind::kCons, mode::kOutput, 255, "\r\n", raiseBadMode, noFetch, noOpen, consoleWrite, ownColumn, noClose},
    {"COM1", DeviceKind::kCom1, mode::kInput | mode::kOutput | mode::kRandom | mode::kAppend, 255, "\r", serialEndOfFile, serialFetch, serialOpen, serialWrite, ownColumn, serialClose},
    {"COM2", DeviceKind::kCom2, mode::kInput | mode::kOutput | mode::kRandom | mode::kAppend, 255, "\r", serialEndOfFile, serialFetch, serialOpen, serialWrite, ownColumn, serialClose},
    {"LPT1", DeviceKind::kLpt1, mode::kOutput | mode::kRandom, 80, "\r\n", raiseIllegalFunction, noFetch, printerOpen, printerWrite, printerColumn, noClose},
    {"LPT2", DeviceKind::kLpt2, mode::kOutput | mode::kRandom, 80, "\r\n", raiseIllegalFunction, noFetch, printerOpen, printerWrite, printerColumn, noClose},
    {"LPT3", DeviceKind::kLpt3, mode::kOutput | mode::kRandom, 80, "\r\n", raiseIllegalFunction, noFetch, printerOpen, printerWrite, printerColumn, noClose},
    {"PIPE", DeviceKind::kPipe, 0, 255, "\r\n", raiseIllegalFunction, noFetch, removed, noWrite, ownColumn, noClose},
};

// The rows stand in the order of DeviceKind, so that a kind is its row's
// index.
namespace {
constexpr bool rowsInKindOrder() {
  for (size_t i = 0; i < kDeviceKinds; ++i)
    if (kDeviceTable[i].kind != static_cast<DeviceKind>(i)) return false;
  return true;
}
static_assert(rowsInKindOrder());
}  // namespace

const DeviceOps* findDevice(std::string_view name4) {
  for (const DeviceOps& d : kDeviceTable) {
    if (!d.name.empty() && name4.size() == 4 && ascii::equalFolded(name4, d.name)) return &d;
  }
  return nullptr;
}

}  // namespace zolf::files
