/*
 * Turns a path, a DOS device or a descriptor inherited at start into a filled Handle, or into the
 * DosFault that tells why it could not. Disk paths go through openHostEntry, which opens first and
 * then lets fstat decide between directory, regular file and device; createDiskFile falls back on
 * it when the name exists already. openDosDevice picks the host file, serial line or printer
 * command and marks the result as a device whatever lies behind it.
 */
#include "posix/dos/handle_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix/dos/lock_probe.h"
#include "posix/dos/printer_command.h"
#include "posix/retry_interrupted.h"
#include "posix/dos/serial_line.h"
#include "posix/signal_waits.h"

namespace zolf::host {
namespace {

constexpr const char* kNullDevice = "/dev/null";

// Compares device numbers and not paths, so the null device is recognised under another name or as
// an inherited descriptor. A regular file or a pipe fails the first test and costs no stat.
bool isNullDevice(const struct stat& st) {
  struct stat null;
  return S_ISCHR(st.st_mode) && ::stat(kNullDevice, &null) == 0 && S_ISCHR(null.st_mode) &&
         st.st_rdev == null.st_rdev;
}

// Switches a pipe of our own to non-blocking transfers; true when done.
bool useWithoutBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool isFifo(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Opened without blocking already: a terminal (openInterruptible).
bool opensWithoutBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// Whether the transfers of a device just opened wait in the run loop: a
// terminal opened so, or a FIFO, which is switched to it now.
bool transfersWithoutBlocking(int fd, bool fifo) {
  // A terminal passes the first test and keeps its flags as they are. If fcntl cannot switch a
  // FIFO, the result is false and its transfers count as blocking.
  return opensWithoutBlocking(fd) || (fifo && useWithoutBlocking(fd));
}

// A printer whose bytes go to a command: it is started now and takes the
// bytes on its standard input; it is write-only.
DosFault openPrinterCommand(const std::string& command, OpenAccess access, Handle* entry) {
  const DosFault unavailable = criticalFault(criterr::kUnknownUnit, false);
  if (access == OpenAccess::kRead) return unavailable;
  *entry = Handle{};
  entry->kind = HandleKind::kPrinterCommand;
  entry->fd = startPrinterCommand(command, &entry->command);
  if (entry->fd < 0) return unavailable;
  entry->nonBlocking = useWithoutBlocking(entry->fd);
  entry->info = devinfo::kIsDevice;
  entry->remote = true;
  return {};
}

}  // namespace

int accessFlags(OpenAccess access) {
  switch (access) {
    case OpenAccess::kRead: return O_RDONLY;
    case OpenAccess::kWrite: return O_WRONLY;
    case OpenAccess::kReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

// fstat fails on a closed descriptor, which gives nothing. A pipe or socket counts as a device
// here, just as a terminal does; a regular file or a directory keeps info at 0. On a terminal, fd
// 0 gets the console input bit and any other fd the output bit.
std::optional<Handle> inheritedHandle(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  Handle entry;
  entry.kind = HandleKind::kInherited;
  entry.fd = fd;
  entry.regular = S_ISREG(st.st_mode);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    entry.info = devinfo::kIsDevice;
    if (isNullDevice(st)) entry.info |= devinfo::kNul;
    if (::isatty(fd)) {
      entry.info |= fd == 0 ? devinfo::kConsoleIn : devinfo::kConsoleOut;
      entry.terminal = true;
    }
  }
  return entry;
}

DosFault openHostEntry(RunLoop& loop, const std::string& hostPath, int flags, EntryUse use, FaultSite site,
                       Handle* entry) {
  int fd = openInterruptible(loop, hostPath.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0 && errno == EINTR) return interruptedFault(false);
  if (fd < 0) return faultForErrno(errno, site, false);
  struct stat st;
  if (retryInterrupted(loop, [&] { return ::fstat(fd, &st); }) != 0) {
    // close may change errno, so the value is saved first.
    int err = errno;
    ::close(fd);
    return faultForErrno(err, site, false);
  }
  // open(2) accepts a directory for reading, so the refusal has to be made here.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return DosFault::accessDenied();
  }
  *entry = Handle{};
  entry->fd = fd;
  if (S_ISREG(st.st_mode)) {
    entry->kind = HandleKind::kDiskFile;
    entry->regular = true;
    // The lock comes before the cut: a file in use elsewhere is refused with its contents intact,
    // which O_TRUNC among the open flags would already have destroyed.
    if (uint16_t conflict = takeLock(loop, fd, use.writing)) {
      ::close(fd);
      return DosFault::accessDenied(conflict);
    }
    if (use.cut && retryInterrupted(loop, [&] { return ::ftruncate(fd, 0); }) != 0) {
      int err = errno;
      ::close(fd);
      return faultForErrno(err, site, false);
    }
  } else {
    entry->kind = HandleKind::kCharacterDevice;
    entry->info = devinfo::kIsDevice | (isNullDevice(st) ? devinfo::kNul : 0);
    entry->terminal = loop.isKeyboardTerminal(fd);
    entry->nonBlocking = transfersWithoutBlocking(fd, S_ISFIFO(st.st_mode));
  }
  return {};
}

DosFault createDiskFile(RunLoop& loop, const std::string& hostPath, Handle* entry) {
  // O_EXCL settles in one step whether the name is new: the call either makes an empty file or
  // fails with EEXIST, which leads to the open that locks before it cuts.
  constexpr int kNewFile = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
  int fd = retryInterrupted(loop, [&] { return ::open(hostPath.c_str(), kNewFile, 0666); });
  if (fd < 0 && errno == EEXIST)  // made meanwhile, or there under a name no rule reaches
    return openHostEntry(loop, hostPath, O_RDWR, {.writing = true, .cut = true}, FaultSite::kCreate, entry);
  if (fd < 0) return faultForErrno(errno, FaultSite::kCreate, false);
  *entry = Handle{};
  entry->kind = HandleKind::kDiskFile;
  entry->fd = fd;
  entry->regular = true;
  return {};
}

DosFault openDosDevice(RunLoop& loop, NamedDevice device, OpenAccess access, Handle* entry) {
  DeviceTarget target = deviceTarget(device);
  const DosFault unavailable = criticalFault(criterr::kUnknownUnit, false);
  const bool printer = target.kind == DeviceTarget::Kind::kPrinter;
  // Only a printer opened to write starts its command; a read goes on to the null device below and
  // starts no process.
  if (printer && !target.command.empty() && access != OpenAccess::kRead)
    return openPrinterCommand(target.command, access, entry);
  // A command printer opened to read gets this far, so an empty path alone does not make the
  // device unavailable.
  if (target.hostPath.empty() && target.command.empty()) return unavailable;
  if (printer && access == OpenAccess::kRead) target.hostPath = kNullDevice;
  int fd = -1;
  if (target.kind == DeviceTarget::Kind::kSerial) {
    // A serial port may wait for its carrier at open; it must not.
    fd = openSerialLine(target.hostPath, accessFlags(access));
  } else {
    int flags = accessFlags(access) | O_CLOEXEC | O_NOCTTY;
    // A printer file is appended to, never cut.
    if (printer && access != OpenAccess::kRead) flags |= O_APPEND | O_CREAT;
    fd = openInterruptible(loop, target.hostPath.c_str(), flags, 0666);
  }
  if (fd < 0 && errno == EINTR) return interruptedFault(true);
  // The errno is not passed on: ENOENT and EACCES alike give error 31 with extended error 20.
  if (fd < 0) return unavailable;
  struct stat st;
  *entry = Handle{};
  entry->fd = fd;
  entry->kind = HandleKind::kCharacterDevice;
  entry->regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  entry->nonBlocking = transfersWithoutBlocking(fd, isFifo(fd));
  entry->info = devinfo::kIsDevice;
  switch (target.kind) {
    case DeviceTarget::Kind::kNull: entry->info |= devinfo::kNul; break;
    case DeviceTarget::Kind::kTerminal:
      entry->kind = HandleKind::kConsole;
      entry->info |= devinfo::kConsoleIn | devinfo::kConsoleOut;
      entry->terminal = true;
      break;
    case DeviceTarget::Kind::kPrinter: entry->remote = true; break;
    case DeviceTarget::Kind::kSerial: entry->kind = HandleKind::kSerialLine; break;
  }
  return {};
}

}  // namespace zolf::host
