#pragma once
/// A serial port as the serial-port driver of the COM1 and COM2 devices uses
/// it: opened on the host device that stands for the port, its line settings
/// changed for the run and put back at close, bytes received and sent. Every
/// call returns a DOS error code (0 on success) and never throws; lastFault()
/// tells what the last failure met. One real implementation works over
/// termios (posix_serial_port.h); tests substitute a fake.

#include <cstdint>
#include <memory>

#include "ports/dos.h"

namespace zolf::host {

/// Line settings asked for at open. A field of 0 keeps the port's setting.
struct SerialSettings {
  uint32_t speed = 0;    ///< bits per second
  char parity = 0;       ///< 'N' none, 'E' even, 'O' odd, 'M' mark, 'S' space
  uint8_t dataBits = 0;  ///< 5 to 8
  uint8_t stopBits = 0;  ///< 1 or 2

  bool keepsAll() const { return speed == 0 && parity == 0 && dataBits == 0 && stopBits == 0; }
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  /// Opens port 1 or 2 without waiting for a carrier and switches the line to
  /// raw bytes (no echo, no translation, the modem lines ignored). A port
  /// that is not there or cannot be opened fails with an unknown-unit
  /// critical error.
  virtual uint16_t open(int port, OpenAccess access) = 0;
  /// Applies the settings; doserr::kInvalidFunction when the port cannot take
  /// them (a speed the host does not offer, a port that has no line settings).
  virtual uint16_t configure(const SerialSettings& settings) = 0;
  /// Waits for at least one byte; *got is 0 once the line has hung up.
  virtual uint16_t read(uint8_t* buffer, uint16_t size, uint16_t* got) = 0;
  virtual uint16_t write(const uint8_t* bytes, uint16_t size, uint16_t* written) = 0;
  /// Puts the port's former settings back and closes it.
  virtual uint16_t close() = 0;
  virtual DosFault lastFault() const = 0;
};

/// Where the serial ports come from: each COM channel opened makes a port of
/// its own, closed with the channel.
class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
  virtual std::unique_ptr<SerialPort> make() = 0;
};

}  // namespace zolf::host
