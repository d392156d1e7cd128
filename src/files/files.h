#pragma once
/// The program's text files: the table of channels 1 to 255, opening and
/// closing them on typed names (channels.cc), and reading (read_line.cc) and
/// writing (write_line.cc) lines through them. A disk file and a DOS device,
/// the kinds a typed path opens, go through the channel's own buffer here;
/// the named devices through their drivers in the device table (devices.h),
/// which see only their channel and the services of DeviceServices. Every
/// failure raises its run-time error.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "files/channel.h"
#include "files/devices.h"
#include "files/printer_column.h"
#include "files/text_console.h"
#include "ports/ascii.h"
#include "ports/dos.h"
#include "ports/serial_port.h"
#include "shared/run_error.h"
#include "shared/short_copy.h"
#include "shared/string_store.h"

namespace zolf::files {

/// A line is gathered in pieces of this many bytes.
constexpr size_t kLinePiece = 255;
/// The longest line a read may give.
constexpr size_t kLongestLine = 32766;

/// The name that opens a channel on a standard stream: standard input for
/// input, standard output for the other modes. It is one NUL byte, which no
/// answer of the dialogue holds (its edit line never takes one) and no
/// argument of a command line can, so it names nothing else.
inline constexpr std::string_view kStandardStreamName{"\0", 1};

/// How the bytes of a file are cut into lines, beside the rules every read
/// keeps (a CR ends a line, with an LF right after it).
struct LineEnds {
  /// An LF alone ends a line too, and is no byte of it; without this an LF
  /// belongs to its line.
  bool lfAlone = false;
};

class Files {
 public:
  /// serialPorts makes the port of each COM channel opened.
  Files(host::Dos& dos, StringStore& store, TextConsole& console, host::SerialPorts& serialPorts,
        LineEnds lineEnds = {});
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Opening and closing.
  void openChannel(std::string_view name, int number, int recordLength, uint16_t modeWord);
  void closeChannel(int number);
  void closeAllChannels();
  bool isOpen(int number) const {
    // Channel 0 is never opened, so its entry is always empty.
    return static_cast<unsigned>(number) < channels_.size() && channels_[number] != nullptr;
  }

  // Reading.
  int endOfFile(int number) {
    Channel& c = find(number);
    // A disk file open for input, the usual case, is tested here; every
    // other channel through the row of its kind.
    if (c.kind == DeviceKind::kDiskFile && c.mode == mode::kInput) return byteWaiting(c) ? 0 : -1;
    return endOfFileByKind(c);
  }
  void selectInputChannel(int number);
  void readLine(Owner target);

  // Writing.
  void selectOutputChannel(int number);
  Owner charText(int code);
  /// Writes a text of the store (a temporary is released afterwards).
  void writeTextLine(Owner text) {
    // Written straight from the store: nothing on the way places a text, so
    // the bytes stay where they are until the line is out.
    writeLine(store_.text(text));
    if (store_.isTemporary(text)) store_.release(text);
  }
  /// Writes the text of a variable of the store, which no write releases.
  void writeStoredLine(Owner variable) { writeLine(store_.text(variable)); }
  /// Writes a text written in the program itself.
  void writeTextLine(std::string_view constant);

  /// Gives up the selected channels after an error abandoned a statement.
  void abandonStatement();

 private:
  Channel& find(int number) {
    if (!isOpen(number)) raiseRunError(err::kBadFileNameOrNumber);
    return *channels_[number];
  }
  /// The entries of the channels 1 to the highest opened: every open one,
  /// and some that are empty.
  std::span<const std::unique_ptr<Channel>> openedChannels() const {
    return std::span(channels_).subspan(1, static_cast<size_t>(highestOpened_));
  }
  /// What a driver of a named device is given (devices.h).
  DeviceServices services() { return {dos_, console_, printers_, serialPorts_}; }
  /// Whether a channel is open on a named device of this kind.
  bool deviceInUse(DeviceKind kind) const;

  // Opening and closing (channels.cc). A disk file and a DOS device are the
  // kinds a path opens; their bytes go through the channel's own buffer.
  void openDevice(Channel& c, const DeviceRow& device, int recordLength, std::string_view options);
  void openDiskFile(Channel& c, int recordLength);
  /// A channel on a copy of standard input or output, used as the
  /// descriptor is: a disk file or a DOS device, nothing cut.
  void openStandardStream(Channel& c, int recordLength);
  void refuseSameFileTwice(const Channel& c) const;
  uint16_t openOrCreate(Channel& c, host::OpenAccess access);
  /// A handle that DOS reports as a character device makes a DOS device.
  void takeCharacterDevice(Channel& c);
  /// Appending starts at the first Ctrl-Z of the file's last 128 bytes.
  void seekAppendStart(Channel& c);
  void closeHandle(Channel& c);
  /// Closes the DOS handle and releases the record, whatever fails.
  void release(Channel& c);

  // Reading (read_line.cc).
  /// The end-of-file test of every channel but a disk file open for input:
  /// through the driver of its kind, or the channel's own buffer.
  [[gnu::noinline]] int endOfFileByKind(Channel& c);
  /// Whether a byte waits at the position of a buffered channel, refilling
  /// the buffer once all are taken; false at the end of the data (a file's
  /// first Ctrl-Z ends it there, unread).
  bool byteWaiting(Channel& c) {
    // The common case first: a byte in the buffer that is no Ctrl-Z ending a
    // file (where the end was met, there is none; see Channel::endReached).
    if (c.position != c.count &&
        (c.buffer[c.position] != ascii::kCtrlZ || c.kind == DeviceKind::kDosDevice))
      return true;
    return byteWaitingAfterRefill(c);
  }
  /// One DOS read of buffer-size bytes into a used-up buffer; false (and the
  /// end reached) when it delivers nothing. Every read of a disk channel
  /// goes through here.
  bool refill(Channel& c);
  [[gnu::noinline]] bool byteWaitingAfterRefill(Channel& c);
  /// Reads a line that ends in the buffer and is shorter than a piece into
  /// the target; false, having taken nothing, for any other.
  bool readLineWithinBuffer(Channel& c, Owner target);
  /// The same for an empty line, whose CR is at the position.
  bool readEmptyLine(Channel& c, Owner target);
  /// Every other line of a buffered channel, and a named device's line,
  /// read into the target: kept apart so that the usual line's reading stays
  /// short.
  /// gathered: the bytes of the line already in the line room, taken from
  /// the buffer before a refill (none a byte the rules look at, fewer than a
  /// piece).
  [[gnu::noinline]] void readBufferedLine(Channel& c, Owner target, size_t gathered = 0);
  /// A disk file's line whose bytes from the position run to the buffer's
  /// end, none of them one the rules look at, fewer than a piece: the buffer
  /// is refilled, and a CR with the byte after it in the new buffer ends it
  /// as the usual line ends; any other goes on by the byte rules.
  [[gnu::noinline]] void readLineAcrossRefill(Channel& c, Owner target);
  [[gnu::noinline]] void readDeviceLine(Channel& c, Owner target);

  // Writing (write_line.cc).
  void writeLine(std::string_view bytes) {
    if (outputChannel_ != 0) {
      Channel& c = find(outputChannel_);
      if (c.plainFile && bytes.size() + kDiskLineEnd.size() <= static_cast<size_t>(c.bufferSize - c.position)) {
        // The usual line of a disk file: it and its line end fit in the room
        // left, so nothing is written out on the way.
        uint8_t* const to = c.buffer + c.position;
        copyBytes(to, bytes.data(), bytes.size());
        std::memcpy(to + bytes.size(), kDiskLineEnd.data(), kDiskLineEnd.size());
        c.position = static_cast<uint16_t>(c.position + bytes.size() + kDiskLineEnd.size());
        outputChannel_ = 0;
        return;
      }
    }
    writeLineByKind(bytes);
  }
  /// Every line but the usual one of a disk file: to the screen, through a
  /// device, or with write-outs on the way.
  [[gnu::noinline]] void writeLineByKind(std::string_view bytes);
  /// The column a device's next byte is written at.
  int column(Channel& c);
  void writeBytes(Channel& c, std::string_view bytes);
  void writeThroughDriver(Channel& c, const DeviceDriver& driver, std::string_view bytes);
  void writeToDosDevice(Channel& c, std::string_view bytes);
  void writeToDiskFile(Channel& c, std::string_view bytes);
  void writeOut(Channel& c);
  /// Writes the rest of a line that a break cut short (see Channel::held).
  void writeHeld(Channel& c);
  void writeDirect(Channel& c, const uint8_t* bytes, uint16_t size);
  void checkWrite(Channel& c, uint16_t result, uint16_t asked, uint16_t written);
  /// After a failed write: when a break or a termination request cut it
  /// short, the channel holds the rest of the line for its close.
  void holdIfCut(int number, std::string_view rest);

  host::Dos& dos_;
  StringStore& store_;
  TextConsole& console_;
  host::SerialPorts& serialPorts_;
  Printers printers_;  ///< LPT1 to LPT3 keep their columns for the run
  std::array<std::unique_ptr<Channel>, kHighestChannel + 1> channels_;
  /// No channel above this number has been opened since all were last
  /// closed.
  int highestOpened_ = 0;
  /// Where a line's bytes gather (read_line.cc): the longest line and a
  /// piece, made once at start so that reading never allocates.
  std::unique_ptr<uint8_t[]> lineRoom_;
  int inputChannel_ = 0;
  int outputChannel_ = 0;
  const bool lfEndsLine_;  ///< LineEnds::lfAlone
};

}  // namespace zolf::files
