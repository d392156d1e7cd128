#pragma once
/// The option text of a serial port, "speed,parity,data,stop" (for example
/// "9600,N,8,1"): blanks around a field are allowed, letters are folded, a
/// field left empty or left out keeps the port's setting, and an empty text
/// keeps them all.

#include <optional>
#include <string_view>

#include "ports/serial_port.h"

namespace zolf::files {

/// The settings the text asks for, or nothing when it cannot be used.
std::optional<host::SerialSettings> parseSerialOptions(std::string_view text);

}  // namespace zolf::files
