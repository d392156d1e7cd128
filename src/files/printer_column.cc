#include "files/printer_column.h"

#include "ports/ascii.h"

namespace zolf::files {
namespace {

using ascii::kBackspace;
using ascii::kCr;
using ascii::kLf;

}  // namespace

void PrinterColumn::count(uint8_t byte) {
  // A printer also takes a backspace back, never past the line's start.
  if (byte == kBackspace)
    column_ = column_ > 0 ? column_ - 1 : 0;
  else
    column_ = columnAfter(column_, byte);
}

void PrinterColumn::put(uint8_t byte, std::string* out) {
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
  } else if (!ascii::isControl(byte) && width_ != kNoWidthLimit && column_ >= width_) {
    out->append("\r\n");
    column_ = 0;
    afterLineEnd_ = true;
  }
}

}  // namespace zolf::files
