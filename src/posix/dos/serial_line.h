#pragma once
/// termios work on a host serial line, shared by the serial-port driver and
/// the plain device names AUX, COM1 and COM2 of the file services.

#include <termios.h>

#include <string>

#include "ports/run_loop.h"
#include "ports/serial_port.h"

namespace zolf::host {

/// Opens the host device of a serial line without waiting for its carrier;
/// the descriptor blocks on reads afterwards. -1 with errno on failure.
int openSerialLine(const std::string& hostPath, int accessFlags);

/// Saves a terminal line's settings into *saved and switches it to raw
/// bytes: no echo, no translation, 8 bits, the receiver on, the modem lines
/// ignored, a read waits for one byte; the settings are kept for the
/// restores of the exit paths (device_restores.h). False when the line is no
/// terminal, refuses the change, or its settings cannot be kept for the
/// restores (nothing is changed then): its open fails.
bool makeLineRaw(int fd, termios* saved);

/// Changes the settings in *line: false when the host does not offer one.
bool lineSettingsInto(termios* line, const SerialSettings& settings);

/// Applies speed, parity, data bits and stop bits, and reads them back: false
/// when the host does not offer one of them or the line did not take it (on
/// a pseudo-terminal, data bits and parity are not checked: it has none).
bool applyLineSettings(int fd, const SerialSettings& settings);

/// Puts saved settings back; a line that has hung up may refuse, which is
/// ignored.
void restoreLine(int fd, const termios& saved);

/// Reads what is there, once the line shows it readable (the wait is the
/// caller's, in the run loop). A hung-up line (end of data,
/// or EIO on a pseudo-terminal whose other side closed) gives 0.
/// -1 with errno on any other failure.
long readSerialLine(RunLoop& loop, int fd, uint8_t* buffer, size_t size);

}  // namespace zolf::host
