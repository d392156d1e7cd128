#pragma once
/// Finding where the terminal's cursor stands at start: the device status
/// report query (ESC [ 6 n) and its answer ESC [ row ; column R, picked out of
/// whatever else arrives meanwhile (keys typed ahead, which are kept).

#include <string>

#include "posix/terminal_device.h"

namespace zolf::host {

/// Looks for a cursor position report in bytes; when one is there it is
/// taken out (the other bytes stay, in order) and its numbers returned.
bool takeCursorReport(std::string* bytes, int* row, int* column);

/// Sends the query to the terminal and reads its keys (in raw mode) until
/// the answer comes or waitMs pass. Every other byte read is added to
/// typedAhead.
bool queryCursorPosition(TerminalDevice& device, int waitMs, std::string* typedAhead, int* row, int* column);

}  // namespace zolf::host
