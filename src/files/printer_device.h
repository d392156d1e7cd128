#pragma once
/// The printers LPT1 to LPT3 as the device table drives them: the option
/// text is empty or "BIN"; each byte is one DOS write to the printer's own
/// handle, with the printer's line rules (PrinterColumn) unless "BIN".

#include <cstdint>
#include <string_view>

#include "files/channel.h"

namespace zolf::files {

class Files;

void printerOpen(Files& files, Channel& c, std::string_view options);
void printerWrite(Files& files, Channel& c, uint8_t byte);
int printerColumn(Files& files, Channel& c);

}  // namespace zolf::files
