#pragma once
/// The serial ports COM1 and COM2 as the device table drives them: the
/// option text is "speed,parity,data,stop"; received data ends at a Ctrl-Z
/// or when the line hangs up.

#include <cstdint>
#include <string_view>

#include "files/channel.h"

namespace zolf::files {

class Files;

void serialOpen(Files& files, Channel& c, std::string_view options);
int serialEndOfFile(Files& files, Channel& c);
bool serialFetch(Files& files, Channel& c, uint8_t* byte);
void serialWrite(Files& files, Channel& c, uint8_t byte);
void serialClose(Files& files, Channel& c);

}  // namespace zolf::files
