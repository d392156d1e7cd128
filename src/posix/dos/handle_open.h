#pragma once
/// Opening what a handle stands for: the standard handles as the process
/// found them, a host entry reached by a path (a disk file, or a FIFO or
/// character device used as a device), a new disk file, and the DOS devices
/// (NUL, CON, the printers' files and commands, the serial lines). Each gives
/// the entry for the handle table, or the DOS fault of the failure with
/// nothing left open.

#include <optional>
#include <string>

#include "ports/dos.h"
#include "posix/dos/dos_devices.h"
#include "posix/dos/errno_table.h"
#include "posix/dos/handle_table.h"

namespace zolf::host {

/// The open(2) access flags of an access code of function 3Dh.
int accessFlags(OpenAccess access);

/// The entry of standard handle fd as the process was started with it, or
/// nothing when it is closed.
std::optional<Handle> inheritedHandle(int fd);

/// What an existing host entry is opened for, beside its open(2) flags.
struct EntryUse {
  bool writing = false;  ///< a regular file takes a writer's lock
  bool cut = false;      ///< a regular file is cut to length 0
};

/// Opens an existing host entry. A directory is refused; a regular file is
/// refused while another process holds a conflicting lock on it, and is cut
/// to length 0 when `use.cut` is set; anything else is a character device. A
/// FIFO waits here for its other side, until a break or a termination.
DosFault openHostEntry(RunLoop& loop, const std::string& hostPath, int flags, EntryUse use, FaultSite site,
                       Handle* entry);

/// Makes a new disk file at hostPath; an entry that is there already (made
/// meanwhile, or under a name no rule reaches) is opened and cut instead.
DosFault createDiskFile(RunLoop& loop, const std::string& hostPath, Handle* entry);

/// Opens the host file or command that stands for a DOS device. Whatever it
/// is on the host, the handle answers as a character device; a device that
/// cannot be reached is an unknown unit. A printer gives no data: read, it
/// ends at once, and nothing is made.
DosFault openDosDevice(RunLoop& loop, NamedDevice device, OpenAccess access, Handle* entry);

}  // namespace zolf::host
