/*
 * Keeps one DOS handle behind a one-way state: put() opens it on demand, and after a failed open
 * or close() no byte reaches DOS.
 */
#include "console/printer_echo.h"

#include <string>

namespace zolf::console {

bool PrinterEcho::open() {
  if (state_ == State::kOpen) return true;
  if (state_ != State::kNotOpened) return false;
  // Set before the attempt, so that a failed open leaves the state that turns later bytes away
  // without asking DOS again.
  state_ = State::kUnavailable;
  if (dos_.open(kPrinterPath, host::OpenAccess::kWrite, &handle_) != host::doserr::kNone) return false;
  uint16_t info = 0;
  if (dos_.deviceInfo(handle_, &info) == host::doserr::kNone && (info & host::devinfo::kIsDevice))
    dos_.setRawMode(handle_);
  state_ = State::kOpen;
  return true;
}

void PrinterEcho::put(uint8_t byte) {
  if (!open()) return;
  std::string out;
  printer_.put(byte, &out);
  if (out.empty()) return;
  uint16_t written = 0;
  dos_.write(handle_, reinterpret_cast<const uint8_t*>(out.data()), static_cast<uint16_t>(out.size()), &written);
}

void PrinterEcho::close() {
  if (state_ == State::kOpen) dos_.close(handle_);
  state_ = State::kClosed;
}

}  // namespace zolf::console
