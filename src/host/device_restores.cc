// The settings the run changed on its devices, and their restore
// (device_restores.h).
#include "host/device_restores.h"

#include <atomic>

namespace zolf::host {
namespace {

struct TerminalKept {
  std::atomic<TerminalDevice*> device{nullptr};
  bool sequences = false;  // the restore sends its escape sequences
  termios saved{};
  std::atomic<bool> rawInForce{false};
  std::atomic<bool> regionSet{false};     // a scroll region is set
  std::atomic<bool> styleChanged{false};  // the cursor style is not the default
};
TerminalKept terminal;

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
  if (device != nullptr) {
    terminal.sequences = sequences;
    terminal.saved = saved;
  }
  terminal.device.store(device);
}

TerminalDevice* terminalKeptForRestore() { return terminal.device.load(); }

const termios& terminalModesBeforeRawMode() { return terminal.saved; }

void noteScrollRegion(bool set) { terminal.regionSet.store(set); }

void noteCursorStyleChanged() { terminal.styleChanged.store(true); }

void noteRawModeInForce() { terminal.rawInForce.store(true); }

bool rawModeInForce() { return terminal.rawInForce.load(); }

bool rawModeEnds() { return terminal.rawInForce.exchange(false); }

void forgetScreenMarks() {
  terminal.regionSet.store(false);
  terminal.styleChanged.store(false);
}

// DECSC and DECRC keep the cursor where it is across the region reset,
// which homes it.
void putTerminalBack() {
  TerminalDevice* device = terminal.device.load();
  if (device == nullptr) return;
  if (terminal.sequences) {
    if (terminal.regionSet.load()) device->writeNow("\0337\033[r\0338");
    device->writeNow("\033[0m");
    if (terminal.styleChanged.load()) device->writeNow("\033[0 q");
    device->writeNow("\033[?25h");
  }
  forgetScreenMarks();
  device->setModes(terminal.saved);
}

void keepLineForRestore(int fd, const termios& saved) {
  for (RawLine& line : rawLines) {
    if (line.fd.load() >= 0) continue;
    line.saved = saved;
    line.fd.store(fd);
    return;
  }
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
