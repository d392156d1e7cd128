#pragma once
/// The serial ports COM1 and COM2 as the device table drives them: the
/// option text is "speed,parity,data,stop"; received data ends at a Ctrl-Z
/// or when the line hangs up.

#include <cstdint>
#include <string_view>

#include "files/channel.h"
#include "files/devices.h"

namespace zolf::files {

void serialOpen(const DeviceServices& services, Channel& c, const DeviceOpening& opening);
int serialEndOfFile(const DeviceServices& services, Channel& c);
bool serialFetch(const DeviceServices& services, Channel& c, uint8_t* byte);
void serialWrite(const DeviceServices& services, Channel& c, uint8_t byte);
void serialClose(const DeviceServices& services, Channel& c);

}  // namespace zolf::files
