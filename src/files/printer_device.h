#pragma once
/// The printers LPT1 to LPT3 as the device table drives them: the option
/// text is empty or "BIN"; each byte is one DOS write to the printer's own
/// handle, with the printer's line rules (PrinterColumn) unless "BIN".

#include <cstdint>
#include <string_view>

#include "files/channel.h"
#include "files/devices.h"

namespace zolf::files {

void printerOpen(const DeviceServices& services, Channel& c, const DeviceOpening& opening);
void printerWrite(const DeviceServices& services, Channel& c, uint8_t byte);
int printerColumn(const DeviceServices& services, Channel& c);

}  // namespace zolf::files
