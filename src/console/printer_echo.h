#pragma once
/// Where printer echo sends console output: the first printer, the DOS
/// device LPT1, opened for writing at the first echoed byte and closed at the
/// end of the run. Each byte goes through the printer's line rules (CR LF,
/// long lines broken at 80) in one write. A printer that cannot be opened,
/// or a write that fails, loses the bytes silently.

#include <cstdint>

#include "files/printer_column.h"
#include "ports/dos.h"

namespace zolf::console {

class PrinterEcho {
 public:
  static constexpr const char* kPrinterPath = "C:\\LPT1";

  explicit PrinterEcho(host::Dos& dos) : dos_(dos) {}

  void put(uint8_t byte);
  void close();

 private:
  enum class State { kNotOpened, kOpen, kUnavailable, kClosed };

  bool open();

  host::Dos& dos_;
  files::PrinterColumn printer_;
  State state_ = State::kNotOpened;
  uint16_t handle_ = 0;
};

}  // namespace zolf::console
