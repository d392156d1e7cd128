// Writing: the output selection, one-byte texts, and writing a text with its
// line end through a channel's buffer.
#include <algorithm>
#include <cstring>

#include "files/devices.h"
#include "files/dos_errors.h"
#include "files/files.h"
#include "host/ascii.h"
#include "runtime/run_error.h"

namespace zolf::files {
namespace {

using ascii::kCr;
using ascii::kCtrlZ;

}  // namespace

void Files::selectOutputChannel(int number) {
  if (number <= 0 || number > 255) raiseRunError(err::kBadFileNameOrNumber);
  Channel& c = find(number);
  if (c.mode == mode::kInput) raiseRunError(err::kBadFileMode);
  outputChannel_ = number;
}

Owner Files::charText(int code) {
  if (code < 0 || code > 255) raiseRunError(err::kIllegalFunctionCall);
  const char byte = static_cast<char>(code);
  return store_.newTemporary(std::string_view(&byte, 1));
}

void Files::writeTextLine(std::string_view constant) { writeLine(constant); }

void Files::writeOtherLine(std::string_view bytes) {
  if (outputChannel_ == 0) {
    console_.printItem(bytes);
    console_.lineEnd();
  } else {
    Channel& c = find(outputChannel_);
    const DeviceOps& device = ops(c);
    if (c.width != 255) {
      const int column = device.column(*this, c);
      if (column != 0 && (bytes.size() >= 256 || column > c.width || c.width - column < static_cast<int>(bytes.size())))
        writeBytes(c, device.lineEnd);
    }
    if (c.kind == DeviceKind::kDiskFile && c.charDevice) {
      // The text and its line end in one piece: a write to a device that a
      // break cuts short keeps the whole rest of the line for the close.
      std::string line(bytes);
      line.append(device.lineEnd);
      writeBytes(c, line);
    } else {
      writeBytes(c, bytes);
      writeBytes(c, device.lineEnd);
    }
    if (c.kind == DeviceKind::kDiskFile && c.charDevice) writeOut(c);
    outputChannel_ = 0;
  }
}

void Files::writeBytes(Channel& c, std::string_view bytes) {
  const DeviceOps& device = ops(c);
  if (c.mode == mode::kBinary && !bytes.empty()) raiseRunError(err::kBadFileMode);
  if (c.kind != DeviceKind::kDiskFile) {
    for (unsigned char b : bytes) {
      device.write(*this, c, b);
      c.column = b == kCr ? 0 : !ascii::isControl(b) ? static_cast<uint8_t>(c.column + 1) : c.column;
    }
    return;
  }
  if (c.charDevice) {
    // A device opened by a plain name: one byte at a time through its 1-byte
    // buffer, Ctrl-Z dropped.
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (c.position == c.bufferSize) {
        const int number = c.number;  // a write that fails in part releases the channel
        try {
          writeOut(c);
        } catch (const RunError&) {
          holdIfCut(number, bytes.substr(i));
          throw;
        }
        const size_t rest = bytes.size() - i;
        if (rest >= c.bufferSize) {
          writeDirect(c, reinterpret_cast<const uint8_t*>(bytes.data() + i), static_cast<uint16_t>(rest));
          return;
        }
      }
      writeBufferedByte(c, static_cast<uint8_t>(bytes[i]));
    }
    return;
  }
  // A disk file: the bytes go into the buffer in runs, each as large as the
  // room left; a full buffer is written out before the next byte is placed.
  // The width of a disk file is 255, so its column is never looked at and
  // is not kept here.
  const uint8_t* from = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t rest = bytes.size();
  while (rest > 0) {
    if (c.position == c.bufferSize) {
      writeOut(c);
      if (rest >= c.bufferSize) {
        // Long enough to bypass the buffer: one direct write of the rest.
        writeDirect(c, from, static_cast<uint16_t>(rest));
        return;
      }
    }
    const size_t run = std::min<size_t>(rest, c.bufferSize - c.position);
    std::memcpy(c.buffer + c.position, from, run);
    c.position = static_cast<uint16_t>(c.position + run);
    from += run;
    rest -= run;
  }
}

void Files::writeBufferedByte(Channel& c, uint8_t byte) {
  c.column = byte == kCr ? 0 : !ascii::isControl(byte) ? static_cast<uint8_t>(c.column + 1) : c.column;
  if (byte == kCtrlZ && c.charDevice) return;
  c.buffer[c.position++] = byte;
}

void Files::holdIfCut(int number, std::string_view rest) {
  if (isOpen(number) && dos_.lastFault().interrupted) channels_[number]->held.assign(rest);
}

void Files::writeHeld(Channel& c) {
  if (c.held.empty()) return;
  const std::string held = std::move(c.held);
  c.held.clear();
  writeDirect(c, reinterpret_cast<const uint8_t*>(held.data()), static_cast<uint16_t>(held.size()));
}

void Files::writeOut(Channel& c) {
  if (!c.writing()) return;
  if (c.truncatePending) {
    c.truncatePending = false;
    uint16_t written = 0;
    const uint16_t result = dos_.write(c.handle, c.buffer, 0, &written);
    checkWrite(c, result, 0, 0);
  }
  if (c.position == 0) return;
  const uint16_t size = c.position;
  c.position = 0;  // the bytes of a failed write are not offered again
  uint16_t written = 0;
  const uint16_t result = dos_.write(c.handle, c.buffer, size, &written);
  if (result != host::doserr::kNone && dos_.lastFault().interrupted && written < size) {
    // A write that a break or a termination request cut short keeps the
    // rest, which the close then writes.
    std::memmove(c.buffer, c.buffer + written, size - written);
    c.position = static_cast<uint16_t>(size - written);
  }
  checkWrite(c, result, size, written);
}

void Files::writeDirect(Channel& c, const uint8_t* bytes, uint16_t size) {
  std::string kept;
  if (c.charDevice) {
    // Ctrl-Z never reaches a character device.
    for (uint16_t i = 0; i < size; ++i)
      if (bytes[i] != kCtrlZ) kept.push_back(static_cast<char>(bytes[i]));
    bytes = reinterpret_cast<const uint8_t*>(kept.data());
    size = static_cast<uint16_t>(kept.size());
  }
  // No column is kept: the bytes go to a disk-file channel (a file or a DOS
  // device opened by a plain name), whose width is 255 and never looks at it.
  uint16_t written = 0;
  const uint16_t result = dos_.write(c.handle, bytes, size, &written);
  if (result != host::doserr::kNone && written < size)
    holdIfCut(c.number, std::string_view(reinterpret_cast<const char*>(bytes) + written, size - written));
  checkWrite(c, result, size, written);
}

void Files::checkWrite(Channel& c, uint16_t result, uint16_t asked, uint16_t written) {
  if (result != host::doserr::kNone) {
    const host::DosFault fault = dos_.lastFault();
    raiseForFault(fault, c.charDevice ? err::kDeviceIoError : accessDeniedCode(fault), &dos_);
  }
  if (written >= asked) return;
  if (c.consoleOut && asked - written == 1) return;
  // A write DOS completes only in part closes the channel; what it did write
  // stays in the file.
  const bool device = c.charDevice;
  release(c);
  raiseRunError(device ? err::kDeviceIoError : err::kDiskFull);
}

}  // namespace zolf::files
