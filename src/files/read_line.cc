// Reading: the end-of-file test, the input selection, and cutting the bytes
// of a channel into lines.
#include <algorithm>
#include <cstring>

#include "files/devices.h"
#include "files/dos_errors.h"
#include "files/files.h"
#include "ports/ascii.h"
#include "shared/run_error.h"

namespace zolf::files {
namespace {

using ascii::kCr;
using ascii::kCtrlZ;
using ascii::kLf;

}  // namespace

bool Files::refill(Channel& c) {
  uint16_t got = 0;
  if (dos_.read(c.handle, c.buffer, c.bufferSize, &got) != host::doserr::kNone) {
    const host::DosFault fault = dos_.lastFault();
    raiseForFault(fault, c.characterDevice() ? err::kDeviceIoError : accessDeniedCode(fault), &dos_);
  }
  if (got == 0) {
    c.endReached = true;
    return false;
  }
  c.count = got;
  c.position = 0;
  return true;
}

bool Files::byteWaitingAfterRefill(Channel& c) {
  if (c.endReached) return false;
  if (c.position == c.count && !refill(c)) return false;
  if (c.kind == DeviceKind::kDiskFile && c.buffer[c.position] == kCtrlZ) {
    // Nothing behind the first Ctrl-Z of a file is ever read; the Ctrl-Z
    // itself stays unread.
    c.endReached = true;
    return false;
  }
  return true;
}

int Files::endOfFileByKind(Channel& c) {
  if (const DeviceDriver* driver = deviceRow(c.kind).driver) {
    int result = driver->endOfFile(services(), c);
    // With an LF alone ending lines too, the LF of a CR LF whose CR ended
    // the line before is the rest of that line end: taken here, so that it
    // makes no line of its own. A driver's test keeps the byte it saw at the
    // channel's position.
    if (result == 0 && lfEndsLine_ && c.endedAtCr && c.position < c.count && c.buffer[c.position] == kLf) {
      ++c.position;
      c.endedAtCr = false;
      result = driver->endOfFile(services(), c);
    }
    return result;
  }
  if (c.writing()) raiseRunError(err::kBadFileMode);
  // Looks at the next byte without taking it.
  return byteWaiting(c) ? 0 : -1;
}

void Files::selectInputChannel(int number) {
  if (number <= 0 || number > kHighestChannel) raiseRunError(err::kBadFileNameOrNumber);
  Channel& c = find(number);
  // A channel opened for input, the usual one, in one test.
  if (c.mode != mode::kInput) [[unlikely]] {
    if (c.writing()) raiseRunError(err::kInputPastEndOfFile);
    if (c.mode == mode::kBinary) raiseRunError(err::kBadFileMode);
  }
  inputChannel_ = number;
}

namespace {

// The line being gathered, piece by piece: each time a piece of 255 bytes
// has filled, the store accounts for the text gathered so far with a new
// temporary of the whole length, made before the former one is released, so
// a long line takes the same room, piece by piece, however its bytes arrive.
// The bytes themselves gather once, in a buffer outside the store: those
// temporaries are placeholders, and only the line's value, made at the end,
// receives the bytes.
class LineGatherer {
 public:
  /// gathered: bytes already in the room, fewer than a piece.
  LineGatherer(StringStore& store, uint8_t* room, size_t gathered = 0)
      : store_(store), room_(room), pieceLength_(gathered) {}

  void add(const uint8_t* bytes, size_t size) {
    while (size > 0) {
      const size_t run = std::min(size, kLinePiece - pieceLength_);
      copyBytes(room_ + gatheredLength_ + pieceLength_, bytes, run);
      pieceLength_ += run;
      bytes += run;
      size -= run;
      if (pieceLength_ == kLinePiece) join();
    }
  }
  void add(uint8_t byte) { add(&byte, 1); }

  /// Stores the line's value into the target: a line shorter than a piece
  /// is placed there as storing a new temporary of it would place it.
  void finishInto(Owner target) {
    if (!gathered_) {
      store_.placeText(target, std::string_view(reinterpret_cast<const char*>(room_), pieceLength_));
      return;
    }
    if (pieceLength_ > 0) join();
    const Owner line = store_.newTemporary(static_cast<uint16_t>(gatheredLength_));
    std::memcpy(store_.bytes(line), room_, gatheredLength_);
    store_.release(gathered_);
    store_.store(target, line);
  }

 private:
  void join() {
    if (gatheredLength_ + pieceLength_ > kLongestLine) raiseRunError(err::kIllegalFunctionCall);
    const Owner longer = store_.newPlaceholder(static_cast<uint16_t>(gatheredLength_ + pieceLength_));
    if (gathered_) store_.release(gathered_);
    gathered_ = longer;
    gatheredLength_ += pieceLength_;
    pieceLength_ = 0;
  }

  StringStore& store_;
  uint8_t* const room_;  ///< the bytes gathered so far, then the piece
  size_t pieceLength_ = 0;
  Owner gathered_ = 0;
  size_t gatheredLength_ = 0;
};

// The bytes the line rules look at one by one: NUL, LF, CR and Ctrl-Z, all
// below 0x1B.
constexpr uint8_t kBelowSpecial = kCtrlZ + 1;
constexpr uint32_t kSpecialBytes = (1u << ascii::kNul) | (1u << kLf) | (1u << kCr) | (1u << kCtrlZ);
constexpr bool isSpecial(uint8_t byte) { return byte < kBelowSpecial && ((kSpecialBytes >> byte) & 1) != 0; }

// The index of the first byte in [at, end) that the line rules look at, or
// end. Sixteen bytes at a time where the processor compares them at once,
// then eight: both tests mark the bytes under 0x1B, and the lowest mark is
// the first of them. One that the rules pass over (a tab, say) is stepped
// past and the search goes on behind it.
[[gnu::always_inline]] inline size_t findSpecial(const uint8_t* bytes, size_t at, size_t end) {
#if defined(__SSE2__)
  // The register the processor compares sixteen bytes in, and the one its
  // mask instruction reads.
  using Lanes = uint8_t __attribute__((vector_size(16)));
  using MaskLanes = char __attribute__((vector_size(16)));
  constexpr size_t kLanes = sizeof(Lanes);
  // The usual first mark is a line's CR, looked at first.
  for (const size_t last = end - kLanes; end >= kLanes && at <= last; at += kLanes) {
    Lanes lanes;
    std::memcpy(&lanes, bytes + at, sizeof lanes);
#if __has_builtin(__builtin_ia32_psubusb128)
    // A byte under 0x1B is one that taking 0x1A away from, the result held
    // at 0, leaves 0: one subtraction and one comparison with 0, where the
    // unsigned comparison takes a minimum, a comparison and a copy.
    constexpr MaskLanes kHighestMarked = {kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ,
                                          kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ};
    const MaskLanes marked =
        __builtin_ia32_psubusb128(reinterpret_cast<MaskLanes>(lanes), kHighestMarked) == MaskLanes{};
#else
    const MaskLanes marked = reinterpret_cast<MaskLanes>(lanes < kBelowSpecial);
#endif
    unsigned marks = static_cast<unsigned>(__builtin_ia32_pmovmskb128(marked));
    while (marks != 0) {
      const size_t found = at + static_cast<size_t>(__builtin_ctz(marks));
      const uint8_t byte = bytes[found];
      if (byte == kCr || isSpecial(byte)) return found;
      marks &= marks - 1;
    }
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  while (end - at >= sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, bytes + at, sizeof word);
    const uint64_t marks = (word - kOnes * kBelowSpecial) & ~word & kHighBits;
    if (marks == 0) {
      at += sizeof word;
      continue;
    }
    at += static_cast<size_t>(__builtin_ctzll(marks)) / 8;
    if (isSpecial(bytes[at])) return at;
    ++at;
  }
  for (; at < end; ++at)
    if (isSpecial(bytes[at])) return at;
  return end;
}

}  // namespace

void Files::readLine(Owner target) {
  Channel& c = find(inputChannel_);
  if (c.kind == DeviceKind::kDiskFile && readLineWithinBuffer(c, target)) {
    inputChannel_ = 0;
    return;
  }
  if (openedByPath(c.kind))
    readBufferedLine(c, target);
  else
    readDeviceLine(c, target);
  inputChannel_ = 0;
}

bool Files::readLineWithinBuffer(Channel& c, Owner target) {
  // The usual line: shorter than a piece, with no byte the rules look at
  // before its CR, and the byte after the CR still in the buffer (so the
  // look at it reads nothing); with an LF alone ending lines too, also one
  // that an LF in the buffer ends. It is scanned once and its value placed
  // straight from the buffer into the target. Any other line is left
  // untouched to the byte-rule reading, which also meets the end of the
  // data (a Ctrl-Z at the position is a byte the scan stops at; where the
  // end was met, the position is at such a Ctrl-Z or the buffer's end, see
  // Channel::endReached).
  if (c.position == c.count) return false;
  const size_t from = c.position;
  if (c.buffer[from] == kCr) return readEmptyLine(c, target);
  const size_t stop = findSpecial(c.buffer, from, c.count);
  if (stop + 1 < c.count && c.buffer[stop] == kCr && stop - from < kLinePiece) {
    // The byte after the CR is in the buffer: an LF is consumed with the
    // CR; any other byte (a Ctrl-Z included) is left for what reads next.
    c.position = static_cast<uint16_t>(stop + 1 + (c.buffer[stop + 1] == kLf ? 1 : 0));
  } else if (lfEndsLine_ && stop < c.count && c.buffer[stop] == kLf && stop - from < kLinePiece) [[unlikely]] {
    // With an LF alone ending lines too, an LF ends the line before any
    // byte after it is looked at, and is no byte of it.
    c.position = static_cast<uint16_t>(stop + 1);
  } else if (stop == c.count && stop - from < kLinePiece) {
    readLineAcrossRefill(c, target);
    return true;
  } else {
    return false;
  }
  store_.placeText(target, std::string_view(reinterpret_cast<const char*>(c.buffer + from), stop - from));
  return true;
}

bool Files::readEmptyLine(Channel& c, Owner target) {
  // The usual line without a byte: its CR at the position.
  const size_t at = c.position;
  const size_t after = at + 1;
  if (after >= c.count) return false;
  c.position = static_cast<uint16_t>(after + (c.buffer[after] == kLf ? 1 : 0));
  store_.placeText(target, std::string_view(reinterpret_cast<const char*>(c.buffer + at), 0));
  return true;
}

void Files::readLineAcrossRefill(Channel& c, Owner target) {
  // The bytes to the buffer's end belong to the line as they stand; then
  // the buffer is used up.
  uint8_t* const room = lineRoom_.get();
  const size_t head = c.count - c.position;
  copyBytes(room, c.buffer + c.position, head);
  c.position = c.count;
  if (byteWaitingAfterRefill(c)) {
    const size_t stop = findSpecial(c.buffer, c.position, c.count);
    if (stop + 1 < c.count && c.buffer[stop] == kCr && head + stop < kLinePiece) {
      // As the byte rules take it: the bytes before the CR, the CR, and an
      // LF after it; a Ctrl-Z after it ends the file, unread.
      copyBytes(room + head, c.buffer, stop);
      const uint8_t after = c.buffer[stop + 1];
      c.position = static_cast<uint16_t>(stop + 1 + (after == kLf ? 1 : 0));
      if (after == kCtrlZ) c.endReached = true;
      store_.placeText(target, std::string_view(reinterpret_cast<const char*>(room), head + stop));
      return;
    }
  }
  readBufferedLine(c, target, head);
}

void Files::readBufferedLine(Channel& c, Owner target, size_t gathered) {
  if (gathered == 0 && !byteWaiting(c)) raiseRunError(err::kInputPastEndOfFile);
  LineGatherer line(store_, lineRoom_.get(), gathered);
  bool afterLf = false;  // the byte before was an LF of the line
  while (byteWaiting(c)) {
    // The bytes up to the next one the rules look at belong to the line as
    // they stand: one copy.
    const size_t stop = findSpecial(c.buffer, c.position, c.count);
    if (stop > c.position) {
      line.add(c.buffer + c.position, stop - c.position);
      c.position = static_cast<uint16_t>(stop);
      afterLf = false;
      continue;  // the buffer may be used up, or a Ctrl-Z may end the file
    }
    const uint8_t byte = c.buffer[c.position++];
    if (byte == kCr && !afterLf) {
      // An LF right after the CR is consumed with it; any other byte stays
      // to begin the next line.
      if (byteWaiting(c) && c.buffer[c.position] == kLf) ++c.position;
      break;
    }
    if (byte == kLf && lfEndsLine_) break;
    if (byte == 0) {
      afterLf = false;  // a dropped NUL still stands between an LF and a CR
      continue;
    }
    afterLf = byte == kLf;
    line.add(byte);
  }
  line.finishInto(target);
}

void Files::readDeviceLine(Channel& c, Owner target) {
  const DeviceDriver& device = *deviceRow(c.kind).driver;
  const DeviceServices devices = services();
  uint8_t byte;
  if (!device.fetch(devices, c, &byte)) raiseRunError(err::kInputPastEndOfFile);
  LineGatherer line(store_, lineRoom_.get());
  const bool afterCr = c.endedAtCr;
  c.endedAtCr = false;
  // With an LF alone ending lines too, the LF of a CR LF whose CR ended the
  // line before is the rest of that line end (the end of the data after it
  // ends an empty line).
  bool more = true;
  if (lfEndsLine_ && afterCr && byte == kLf) more = device.fetch(devices, c, &byte);
  bool afterLf = false;
  while (more) {
    // On a named device no byte after the CR is looked at.
    if (byte == kCr && !afterLf) {
      c.endedAtCr = true;
      break;
    }
    if (byte == kLf && lfEndsLine_) break;
    if (byte != 0) {
      afterLf = byte == kLf;
      line.add(byte);
    } else {
      afterLf = false;
    }
    more = device.fetch(devices, c, &byte);
  }
  line.finishInto(target);
}

}  // namespace zolf::files
