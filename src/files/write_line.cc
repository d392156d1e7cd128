// Writing: the output selection, one-byte texts, and writing a text with its
// line end through a channel's buffer.
#include <algorithm>
#include <cstring>
#include <string>

#include "files/devices.h"
#include "files/dos_errors.h"
#include "files/files.h"
#include "files/line_width.h"
#include "ports/ascii.h"
#include "shared/run_error.h"

namespace zolf::files {
namespace {

using ascii::kCtrlZ;

// A one-byte text holds any byte.
constexpr int kHighestCode = 0xFF;

}  // namespace

void Files::selectOutputChannel(int number) {
  if (number <= 0 || number > kHighestChannel) raiseRunError(err::kBadFileNameOrNumber);
  Channel& c = find(number);
  if (c.mode == mode::kInput) raiseRunError(err::kBadFileMode);
  outputChannel_ = number;
}

Owner Files::charText(int code) {
  if (code < 0 || code > kHighestCode) raiseRunError(err::kIllegalFunctionCall);
  const char byte = static_cast<char>(code);
  return store_.newTemporary(std::string_view(&byte, 1));
}

void Files::writeTextLine(std::string_view constant) { writeLine(constant); }

void Files::writeLineByKind(std::string_view bytes) {
  if (outputChannel_ == 0) {
    console_.printItem(bytes);
    console_.lineEnd();
    return;
  }
  Channel& c = find(outputChannel_);
  if (c.plainFile) {
    // A disk file's line that meets the end of the buffer: no width, no
    // driver, the text and then its line end, each written as writeBytes()
    // would.
    writeToDiskFile(c, bytes);
    writeToDiskFile(c, kDiskLineEnd);
    outputChannel_ = 0;
    return;
  }
  const std::string_view lineEnd = deviceRow(c.kind).lineEnd;
  if (c.width != kNoWidthLimit && endLineFirst(column(c), c.width, bytes.size())) writeBytes(c, lineEnd);
  if (c.kind == DeviceKind::kDosDevice) {
    // The text and its line end in one piece: a write to a device that a
    // break cuts short keeps the whole rest of the line for the close. The
    // line leaves at the end of its statement.
    std::string line(bytes);
    line.append(lineEnd);
    writeBytes(c, line);
    writeOut(c);
  } else {
    writeBytes(c, bytes);
    writeBytes(c, lineEnd);
    if (const DeviceDriver* driver = deviceRow(c.kind).driver) driver->lineDone(services(), c);
  }
  outputChannel_ = 0;
}

int Files::column(Channel& c) {
  const DeviceDriver* driver = deviceRow(c.kind).driver;
  return driver ? driver->column(services(), c) : c.column;
}

void Files::writeBytes(Channel& c, std::string_view bytes) {
  if (c.mode == mode::kBinary && !bytes.empty()) raiseRunError(err::kBadFileMode);
  if (const DeviceDriver* driver = deviceRow(c.kind).driver)
    writeThroughDriver(c, *driver, bytes);
  else if (c.kind == DeviceKind::kDosDevice)
    writeToDosDevice(c, bytes);
  else
    writeToDiskFile(c, bytes);
}

void Files::writeThroughDriver(Channel& c, const DeviceDriver& driver, std::string_view bytes) {
  const DeviceServices devices = services();
  if (driver.writeText != nullptr) {
    driver.writeText(devices, c, bytes);
    for (const unsigned char b : bytes) c.column = static_cast<uint8_t>(columnAfter(c.column, b));
    return;
  }
  for (unsigned char b : bytes) {
    driver.write(devices, c, b);
    c.column = static_cast<uint8_t>(columnAfter(c.column, b));
  }
}

void Files::writeToDosDevice(Channel& c, std::string_view bytes) {
  // One byte at a time through its 1-byte buffer, Ctrl-Z dropped. No
  // column is kept: the device has no width.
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
    if (bytes[i] != static_cast<char>(kCtrlZ)) c.buffer[c.position++] = static_cast<uint8_t>(bytes[i]);
  }
}

void Files::writeToDiskFile(Channel& c, std::string_view bytes) {
  // The bytes go into the buffer in runs, each as large as the room left; a
  // full buffer is written out before the next byte is placed. A disk file
  // has no width, so no column is kept.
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
    if (result != host::doserr::kNone) {
      // A file that could not be cut keeps its old content: none of the new
      // bytes may go over it, now or at the close.
      c.position = 0;
      c.held.clear();
    }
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
  if (c.kind == DeviceKind::kDosDevice) {
    // Ctrl-Z never reaches a character device.
    for (uint16_t i = 0; i < size; ++i)
      if (bytes[i] != kCtrlZ) kept.push_back(static_cast<char>(bytes[i]));
    bytes = reinterpret_cast<const uint8_t*>(kept.data());
    size = static_cast<uint16_t>(kept.size());
  }
  // No column is kept: the bytes go to a channel a path opened (a disk file
  // or a DOS device), which has no width.
  uint16_t written = 0;
  const uint16_t result = dos_.write(c.handle, bytes, size, &written);
  if (result != host::doserr::kNone && written < size)
    holdIfCut(c.number, std::string_view(reinterpret_cast<const char*>(bytes) + written, size - written));
  checkWrite(c, result, size, written);
}

void Files::checkWrite(Channel& c, uint16_t result, uint16_t asked, uint16_t written) {
  if (result != host::doserr::kNone) {
    const host::DosFault fault = dos_.lastFault();
    raiseForFault(fault, c.characterDevice() ? err::kDeviceIoError : accessDeniedCode(fault), &dos_);
  }
  if (written >= asked) return;
  if (c.consoleOut && asked - written == 1) return;
  // A write DOS completes only in part closes the channel; what it did write
  // stays in the file.
  const bool device = c.characterDevice();
  release(c);
  raiseRunError(device ? err::kDeviceIoError : err::kDiskFull);
}

}  // namespace zolf::files
