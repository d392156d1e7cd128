#pragma once
/// The drivers of the printers (LPT1 to LPT3) and of the serial ports (COM1,
/// COM2), as the device table calls them.

#include <cstdint>
#include <string_view>

#include "files/channel.h"

namespace zolf::files {

class Files;

// Printers: the option text is empty or "BIN"; each byte is one DOS write to
// the printer's own handle, with the printer's line rules unless "BIN".
void printerOpen(Files& files, Channel& c, std::string_view options);
void printerWrite(Files& files, Channel& c, uint8_t byte);
int printerColumn(Files& files, Channel& c);

// Serial ports: the option text is "speed,parity,data,stop"; received data
// ends at a Ctrl-Z or when the line hangs up.
void serialOpen(Files& files, Channel& c, std::string_view options);
int serialEndOfFile(Files& files, Channel& c);
bool serialFetch(Files& files, Channel& c, uint8_t* byte);
void serialWrite(Files& files, Channel& c, uint8_t byte);
void serialClose(Files& files, Channel& c);

}  // namespace zolf::files
