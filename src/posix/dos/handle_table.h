#pragma once
/// The table of open DOS handles over host descriptors: what each handle
/// stands for (one kind per handle), the facts of its descriptor that its
/// transfers follow, and the bytes of a disk file read ahead of the requests.

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ports/dos.h"
#include "posix/signal_waits.h"
#include "posix/terminal_device.h"

namespace zolf::host {

/// What a handle stands for; it decides how each call treats it.
enum class HandleKind {
  kInherited,        ///< a standard handle the process was started with: never closed here
  kDiskFile,         ///< a regular file opened by its path: read ahead, locked while open
  kCharacterDevice,  ///< a FIFO or character device, NUL, a printer's file: used as a device
  kConsole,          ///< the device CON: what is written goes through the console driver
  kSerialLine,       ///< AUX, COM1 or COM2: raw for as long as it is open
  kPrinterCommand,   ///< a printer that is a command, fed through a pipe
};

/// Bytes of a disk file read ahead of what was asked for: the file is read in
/// large pieces whatever the size of each request. The room is taken at the
/// first read and kept (never cleared: only the bytes a read delivered are
/// looked at); copies of the entry share it.
struct ReadAhead {
  std::shared_ptr<uint8_t[]> bytes;
  size_t size = 0;  ///< bytes delivered by the last read ahead
  size_t at = 0;    ///< of them, the bytes already handed out
};

struct Handle {
  HandleKind kind = HandleKind::kDiskFile;
  int fd = -1;
  uint16_t info = 0;      ///< devinfo bits apart from raw mode; kIsDevice for every device
  bool regular = false;   ///< the descriptor is a regular host file: its transfers never wait
  /// A pipe of its own, or a terminal opened by its path, used without
  /// blocking: a transfer that cannot go on waits in the run loop, so that
  /// the break ends it.
  bool nonBlocking = false;
  /// How a descriptor that blocks (shared with others, or a device) is
  /// written without blocking; released when the handle closes.
  SharedOutput output;
  /// A handle that is a terminal is written through a terminal device of its
  /// own (terminal_device.h), made at its first write; copies of the entry
  /// share it.
  std::shared_ptr<TerminalDevice> screen;
  bool screenLooked = false;  ///< whether the first write has looked for a terminal
  bool raw = false;
  bool remote = false;
  bool terminal = false;     ///< the operator's terminal: Ctrl+C read there breaks
  bool asConsole = false;    ///< written as CON is (a standard output that is a terminal)
  bool writeFailed = false;  ///< a write has been refused: its bytes are reported already
  pid_t command = -1;        ///< the process of a printer command
  std::optional<termios> savedLine;  ///< a serial line made raw: its settings, to put back at close
  ReadAhead ahead;

  bool ownsFd() const { return kind != HandleKind::kInherited; }
  bool isDevice() const { return (info & devinfo::kIsDevice) != 0; }
};

class HandleTable {
 public:
  /// The entry of an open handle, or nullptr.
  Handle* find(uint16_t handle);
  /// Sets a slot as the process found it at start (nothing: a closed handle).
  void place(uint16_t handle, std::optional<Handle> entry);
  /// Puts the entry in the lowest free slot; false when every handle is taken.
  bool add(const Handle& entry, uint16_t* handle);
  /// Takes the entry of an open handle out: the handle is free again.
  Handle take(uint16_t handle);
  /// Every open entry, for the end of the run.
  std::vector<std::optional<Handle>>& slots() { return slots_; }

 private:
  std::vector<std::optional<Handle>> slots_;
};

/// A read of a disk file served from the bytes read ahead. 0, or the errno
/// of a failed read when nothing could be delivered (a failure after some
/// bytes shows at the next read).
int readAhead(RunLoop& loop, Handle& entry, uint8_t* buffer, uint16_t size, uint16_t* got);

/// Puts the file position back where the requests so far have left it.
void dropReadAhead(Handle& entry);

}  // namespace zolf::host
