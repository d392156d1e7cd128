// Reading: the end-of-file test, the input selection, and cutting the bytes
// of a channel into lines.
#include <cstring>

#include "files/devices.h"
#include "files/dos_errors.h"
#include "files/files.h"
#include "runtime/run_error.h"

namespace zolf::files {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr size_t kPieceSize = 255;
constexpr size_t kMaxLineLength = 32766;

}  // namespace

bool Files::fetchByte(Channel& c, uint8_t* byte) {
  if (c.endReached) return false;
  if (c.position == c.count) {
    uint16_t got = 0;
    if (dos_.read(c.handle, c.buffer, c.bufferSize, &got) != host::doserr::kNone) {
      const host::DosFault fault = dos_.lastFault();
      raiseForFault(fault, c.charDevice ? err::kDeviceIoError : accessDeniedCode(fault), &dos_);
    }
    if (got == 0) {
      c.endReached = true;
      return false;
    }
    c.count = got;
    c.position = 0;
  }
  *byte = c.buffer[c.position++];
  if (!c.charDevice && *byte == kCtrlZ) {
    // Nothing behind the first Ctrl-Z of a file is ever read.
    --c.position;
    c.endReached = true;
    return false;
  }
  return true;
}

int Files::endOfFile(int number) {
  Channel& c = find(number);
  return ops(c).endOfFile(*this, c);
}

void Files::selectInputChannel(int number) {
  if (number <= 0 || number > 255) raiseRunError(err::kBadFileNameOrNumber);
  Channel& c = find(number);
  if (c.writing()) raiseRunError(err::kInputPastEndOfFile);
  if (c.mode == mode::kBinary) raiseRunError(err::kBadFileMode);
  inputChannel_ = number;
}

void Files::readLine(Owner target) {
  Channel& c = find(inputChannel_);
  const DeviceOps& device = ops(c);
  uint8_t byte;
  if (!device.fetch(*this, c, &byte)) raiseRunError(err::kInputPastEndOfFile);

  uint8_t piece[kPieceSize];
  size_t pieceLength = 0;
  Owner gathered = 0;  // the text gathered so far, once a piece has filled
  size_t gatheredLength = 0;
  // Joins the piece to the end of the gathered text: a new temporary made
  // before the former one is released.
  auto join = [&] {
    if (gatheredLength + pieceLength > kMaxLineLength) raiseRunError(err::kIllegalFunctionCall);
    const Owner longer = store_.newTemporary(static_cast<uint16_t>(gatheredLength + pieceLength));
    if (gathered) {
      std::memcpy(store_.bytes(longer), store_.bytes(gathered), gatheredLength);
      store_.release(gathered);
    }
    std::memcpy(store_.bytes(longer) + gatheredLength, piece, pieceLength);
    gathered = longer;
    gatheredLength += pieceLength;
    pieceLength = 0;
  };

  bool afterLf = false;  // the byte before was an LF of the line
  bool more = true;
  while (more) {
    if (byte == kCr && !afterLf) {
      if (c.kind == DeviceKind::kDiskFile) {
        uint8_t next;
        if (device.fetch(*this, c, &next) && next != kLf) --c.position;
      }
      break;
    }
    if (byte != 0) {
      afterLf = byte == kLf;
      piece[pieceLength++] = byte;
      if (pieceLength == kPieceSize) join();
    } else {
      afterLf = false;  // a dropped NUL still stands between an LF and a CR
    }
    more = device.fetch(*this, c, &byte);
  }

  Owner line;
  if (!gathered) {
    line = store_.newTemporary(std::string_view(reinterpret_cast<const char*>(piece), pieceLength));
  } else {
    if (pieceLength > 0) join();
    line = store_.newTemporary(static_cast<uint16_t>(gatheredLength));
    std::memcpy(store_.bytes(line), store_.bytes(gathered), gatheredLength);
    store_.release(gathered);
  }
  store_.store(target, line);
  inputChannel_ = 0;
}

}  // namespace zolf::files
