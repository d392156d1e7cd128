// The settings the run changed on its devices, and their restore
// (device_restores.h).
#include "posix/device_restores.h"

#include <atomic>

namespace zolf::host {
namespace {

// The terminal device kept for the restores; what it puts back is its own.
std::atomic<TerminalDevice*> keptTerminal{nullptr};
// What terminalModesBeforeRawMode() gives without a terminal kept.
const termios kNoModes{};

// The lines made raw, with their settings to put back. A slot is filled
// before its descriptor is published, so a signal handler sees whole ones.
constexpr int kRawLineSlots = 8;
struct RawLine {
  std::atomic<int> fd{-1};
  termios saved{};
};
RawLine rawLines[kRawLineSlots];

}  // namespace

void keepTerminalForRestore(TerminalDevice* device, const termios& saved, bool sequences) {
  if (device != nullptr) device->keepForRestore(saved, sequences);
  keptTerminal.store(device);
}

TerminalDevice* terminalKeptForRestore() { return keptTerminal.load(); }

const termios& terminalModesBeforeRawMode() {
  const TerminalDevice* device = keptTerminal.load();
  return device != nullptr ? device->modesBeforeRawMode() : kNoModes;
}

void noteScrollRegion(bool set) {
  if (TerminalDevice* device = keptTerminal.load()) device->noteScrollRegion(set);
}

void noteCursorStyleChanged() {
  if (TerminalDevice* device = keptTerminal.load()) device->noteCursorStyleChanged();
}

void noteRawModeInForce() {
  if (TerminalDevice* device = keptTerminal.load()) device->noteRawModeInForce();
}

bool rawModeInForce() {
  const TerminalDevice* device = keptTerminal.load();
  return device != nullptr && device->rawModeInForce();
}

bool rawModeEnds() {
  TerminalDevice* device = keptTerminal.load();
  return device != nullptr && device->rawModeEnds();
}

void forgetScreenMarks() {
  if (TerminalDevice* device = keptTerminal.load()) device->forgetScreenMarks();
}

void putTerminalBack() {
  if (TerminalDevice* device = keptTerminal.load()) device->putBack();
}

bool keepLineForRestore(int fd, const termios& saved) {
  for (RawLine& line : rawLines) {
    if (line.fd.load() >= 0) continue;
    line.saved = saved;
    line.fd.store(fd);
    return true;
  }
  return false;
}

void forgetLineForRestore(int fd) {
  for (RawLine& line : rawLines)
    if (line.fd.load() == fd) line.fd.store(-1);
}

void restoreDevicesNow() {
  if (rawModeEnds()) putTerminalBack();
  for (RawLine& line : rawLines) {
    const int fd = line.fd.exchange(-1);
    if (fd >= 0) ::tcsetattr(fd, TCSANOW, &line.saved);
  }
}

}  // namespace zolf::host
