#pragma once
/// The program's text files: the table of channels 1 to 255, opening and
/// closing them on typed names (channels.cc), and reading (read_line.cc) and
/// writing (write_line.cc) lines through them; the named devices are driven
/// through the device table (devices.h). Every failure raises its run-time
/// error.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "files/channel.h"
#include "files/devices.h"
#include "files/printer_column.h"
#include "files/text_console.h"
#include "host/ascii.h"
#include "host/dos/dos.h"
#include "host/dos/serial_port.h"
#include "shared/run_error.h"
#include "shared/string_store.h"

namespace zolf::files {

class Files {
 public:
  /// serialPorts makes the port of each COM channel opened.
  Files(host::Dos& dos, StringStore& store, TextConsole& console, host::SerialPortMaker serialPorts);
  ~Files();

  // Opening and closing.
  void openChannel(std::string_view name, int number, int recordLength, uint16_t modeWord);
  void closeChannel(int number);
  void closeAllChannels();
  bool isOpen(int number) const { return number > 0 && number < 256 && channels_[number] != nullptr; }

  // Reading.
  int endOfFile(int number);
  void selectInputChannel(int number);
  void readLine(Owner target);

  // Writing.
  void selectOutputChannel(int number);
  Owner charText(int code);
  /// Writes a text of the store (a temporary is released afterwards).
  void writeTextLine(Owner text);
  /// Writes a text written in the program itself.
  void writeTextLine(std::string_view constant);

  /// Gives up the selected channels after an error abandoned a statement.
  void abandonStatement();

  // Used by the device drivers.
  host::Dos& dos() { return dos_; }
  TextConsole& console() { return console_; }
  /// Takes the next byte of a buffered channel; false at the end of the data.
  bool fetchByte(Channel& c, uint8_t* byte);
  /// Whether a byte waits at the position of a buffered channel, refilling
  /// the buffer once all are taken; false at the end of the data (a file's
  /// first Ctrl-Z ends it there, unread).
  bool byteWaiting(Channel& c) {
    // The common case first: a byte in the buffer that is no Ctrl-Z ending a
    // file.
    if (!c.endReached && c.position != c.count && (c.buffer[c.position] != ascii::kCtrlZ || c.charDevice)) return true;
    return byteWaitingAfterRefill(c);
  }
  void writeBufferedByte(Channel& c, uint8_t byte);
  void writeOut(Channel& c);
  /// Writes the rest of a line that a break cut short (see Channel::held).
  void writeHeld(Channel& c);
  /// Closes the DOS handle and releases the record, whatever fails.
  void release(Channel& c);
  /// The state of printer 1, 2 or 3.
  PrinterColumn& printer(int number) { return printers_[number - 1]; }
  std::unique_ptr<host::SerialPort> makeSerialPort() { return serialPorts_(); }
  /// Whether a channel is open on a named device of this kind.
  bool deviceInUse(DeviceKind kind) const;

 private:
  Channel& find(int number) {
    if (!isOpen(number)) raiseRunError(err::kBadFileNameOrNumber);
    return *channels_[number];
  }
  void openDiskFile(Channel& c, int recordLength);
  uint16_t openOrCreate(Channel& c, host::OpenAccess access);
  /// One DOS read of buffer-size bytes into a used-up buffer; false (and the
  /// end reached) when it delivers nothing. Every read of a disk channel
  /// goes through here.
  bool refill(Channel& c);
  bool byteWaitingAfterRefill(Channel& c);
  Owner readDiskLine(Channel& c);
  Owner readDeviceLine(Channel& c);
  void writeLine(std::string_view bytes);
  void writeBytes(Channel& c, std::string_view bytes);
  void writeDirect(Channel& c, const uint8_t* bytes, uint16_t size);
  void checkWrite(Channel& c, uint16_t result, uint16_t asked, uint16_t written);
  /// After a failed write: when a break or a termination request cut it
  /// short, the channel holds the rest of the line for its close.
  void holdIfCut(int number, std::string_view rest);
  const DeviceOps& ops(const Channel& c) const { return deviceOps(c.kind); }

  host::Dos& dos_;
  StringStore& store_;
  TextConsole& console_;
  host::SerialPortMaker serialPorts_;
  std::array<PrinterColumn, 3> printers_;  ///< LPT1 to LPT3 keep their columns for the run
  std::array<std::unique_ptr<Channel>, 256> channels_;
  int inputChannel_ = 0;
  int outputChannel_ = 0;
};

}  // namespace zolf::files
