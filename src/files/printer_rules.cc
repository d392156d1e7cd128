/*
 * Turns the bytes meant for a printer into the bytes to send, adding an LF to a CR and a line
 * break at the width limit, while keeping the print column current.
 */
#include "files/printer_rules.h"

namespace zolf::files {
namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;

}  // namespace

void PrinterColumn::count(uint8_t byte) {
  if (byte == kCr)
    column_ = 0;
  else if (byte == kBackspace)
    column_ = column_ > 0 ? column_ - 1 : 0;
  else if (byte >= 0x20)
    ++column_;
}

void PrinterColumn::put(uint8_t byte, std::string* out) {
  // Counting comes before the binary exit, so the column stays current in binary mode as well.
  count(byte);
  if (binary_) {
    out->push_back(static_cast<char>(byte));
    return;
  }
  if (byte == kLf && afterLineEnd_) {
    afterLineEnd_ = false;  // the LF of a CR LF went out with the CR
    return;
  }
  afterLineEnd_ = false;
  out->push_back(static_cast<char>(byte));
  if (byte == kCr) {
    out->push_back(static_cast<char>(kLf));
    afterLineEnd_ = true;
  } else if (byte >= 0x20 && width_ != kNoLimit && column_ >= width_) {
    out->append("\r\n");
    column_ = 0;
    afterLineEnd_ = true;
  }
}

}  // namespace zolf::files
