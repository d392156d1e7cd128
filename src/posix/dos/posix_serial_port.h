#pragma once
/// The serial ports of serial_port.h over the host's terminal devices.

#include <memory>

#include "ports/run_loop.h"
#include "ports/serial_port.h"

namespace zolf::host {

/// Ports over the host devices named by ZOLF_COM1 and ZOLF_COM2 (by default
/// /dev/ttyS0 and /dev/ttyS1), set up with termios.
std::unique_ptr<SerialPort> makePosixSerialPort(RunLoop& loop);

/// The maker of those ports, for the whole run (main.cpp builds it and hands
/// it down). It holds nothing, so that nothing of it runs at the end of the
/// process (when the run may have used up its descriptors).
class PosixSerialPorts final : public SerialPorts {
 public:
  explicit PosixSerialPorts(RunLoop& loop) : loop_(loop) {}
  std::unique_ptr<SerialPort> make() override { return makePosixSerialPort(loop_); }

 private:
  RunLoop& loop_;
};

}  // namespace zolf::host
