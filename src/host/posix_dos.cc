#include "host/posix_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/cp437.h"
#include "host/dos_devices.h"
#include "host/errno_table.h"
#include "host/name_match.h"
#include "host/printer_command.h"
#include "host/serial_line.h"
#include "host/run_signals.h"
#include "host/terminal_glyphs.h"

namespace zolf::host {
namespace {

constexpr int kDriveC = 2;       // drive index, 0 for A
constexpr int kDriveCount = 26;  // A to Z
constexpr const char* kNullDevice = "/dev/null";

DosFault plainFault(uint16_t error, uint16_t extended) {
  DosFault fault;
  fault.error = error;
  fault.extended = extended;
  return fault;
}

int accessFlags(OpenAccess access) {
  switch (access) {
    case OpenAccess::kRead: return O_RDONLY;
    case OpenAccess::kWrite: return O_WRONLY;
    case OpenAccess::kReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

// A DOS path split into its drive and components.
struct DosPath {
  int drive = kDriveC;              // 0 for A
  std::vector<std::string> dirs;    // the components before the last
  std::string last;                 // empty when the path ends in a separator
  bool emptyInner = false;          // two separators in a row before the last
};

DosPath splitPath(const std::string& path) {
  DosPath out;
  size_t pos = 0;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    out.drive = letter - 'A';
    pos = 2;
  }
  std::vector<std::string> parts;
  std::string current;
  for (; pos < path.size(); ++pos) {
    char c = path[pos];
    if (c == '\\' || c == '/') {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  parts.push_back(current);
  // A leading separator gives an empty first part: the path starts at the root,
  // as does one without it (the current directory of every drive is the root).
  if (parts.size() > 1 && parts.front().empty()) parts.erase(parts.begin());
  out.last = parts.back();
  parts.pop_back();
  for (const std::string& part : parts)
    if (part.empty()) out.emptyInner = true;
  out.dirs = std::move(parts);
  return out;
}

// Lists a host directory; 0 or the errno of the failure.
int listDirectory(const std::string& dir, std::vector<std::string>* names) {
  DIR* stream = opendir(dir.c_str());
  if (!stream) return errno;
  errno = 0;
  while (dirent* entry = readdir(stream)) names->push_back(entry->d_name);
  int err = errno;
  closedir(stream);
  return err;
}

std::string joinHost(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool isNullDevice(const struct stat& st) {
  struct stat null;
  return S_ISCHR(st.st_mode) && ::stat(kNullDevice, &null) == 0 && S_ISCHR(null.st_mode) &&
         st.st_rdev == null.st_rdev;
}

// Takes the whole-file lock that an open regular file holds for as long as
// its handle is open: shared to read, exclusive to write, so that a second
// run (or any program that honours such locks) cannot write a file that is
// being read or written, nor read one that is being written. Then tests for
// a conflicting record lock held by another process. Gives the extended
// error of a conflict, or 0. A file system that has no such locks gives no
// conflict.
uint16_t takeLock(int fd, bool writing) {
  if (::flock(fd, (writing ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    return exterr::kSharingViolation;

  struct flock probe = {};
  probe.l_type = writing ? F_WRLCK : F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // to the end of the file, however long it grows
  probe.l_pid = 0;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) {
    probe = {};
    probe.l_type = writing ? F_WRLCK : F_RDLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &probe) != 0) return 0;
  }
  return probe.l_type == F_UNLCK ? 0 : exterr::kLockViolation;
}

// Whether bytes wait in the pipe or FIFO of fd.
bool pipeBytesWaiting(int fd) {
  int waiting = 0;
  return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

// Whether the pipe or FIFO written through fd holds bytes that no reader
// will take: its readers are all gone.
bool fifoBytesLost(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLERR) && pipeBytesWaiting(fd);
}

// A new reading end of the pipe written through fd, or -1.
int openReadingEnd(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

class PosixDos final : public Dos {
 public:
  explicit PosixDos(ComponentRule rule) : rule_(std::move(rule)) {
    char* cwd = ::getcwd(nullptr, 0);
    driveC_ = cwd ? cwd : ".";
    std::free(cwd);
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat st;
      if (::fstat(fd, &st) != 0) {
        handles_.emplace_back();
        continue;
      }
      Entry entry;
      entry.fd = fd;
      entry.ownsFd = false;
      entry.regular = S_ISREG(st.st_mode);
      if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        entry.device = true;
        entry.info = devinfo::kIsDevice;
        if (isNullDevice(st)) entry.info |= devinfo::kNul;
        if (::isatty(fd)) {
          entry.info |= fd == 0 ? devinfo::kConsoleIn : devinfo::kConsoleOut;
          entry.terminal = true;
        }
      }
      handles_.push_back(entry);
    }
  }

  ~PosixDos() override {
    for (auto& slot : handles_) {
      if (!slot || !slot->ownsFd) continue;
      if (slot->rawSerial) restoreLine(slot->fd, slot->savedLine);
      ::close(slot->fd);
      if (slot->child > 0) finishPrinterCommand(slot->child);
    }
  }

  uint16_t open(const std::string& path, OpenAccess access, uint16_t* handle) override {
    DosPath parts = splitPath(path);
    if (!parts.last.empty())
      if (auto device = namedDevice(parts.last)) return openDevice(*device, access, handle);

    std::string dir;
    if (uint16_t error = resolveDirectory(parts, &dir)) return error;
    if (parts.last.empty()) return noFileNamed(dir);
    std::optional<std::string> hostPath;
    if (uint16_t error = findEntry(dir, parts.last, &hostPath)) return error;
    if (!hostPath) return fail(plainFault(doserr::kFileNotFound, 2));
    return openHostFile(*hostPath, accessFlags(access), access != OpenAccess::kRead, false,
                        FaultSite::kOpen, handle);
  }

  uint16_t create(const std::string& path, uint16_t* handle) override {
    DosPath parts = splitPath(path);
    if (!parts.last.empty())
      if (auto device = namedDevice(parts.last))
        return openDevice(*device, OpenAccess::kReadWrite, handle);

    std::string dir;
    if (uint16_t error = resolveDirectory(parts, &dir)) return error;
    if (parts.last.empty()) return noFileNamed(dir);
    std::optional<std::string> hostPath;
    if (uint16_t error = findEntry(dir, parts.last, &hostPath)) return error;
    if (hostPath) return openHostFile(*hostPath, O_RDWR, true, true, FaultSite::kCreate, handle);

    // A new file takes the name as typed, in the directory found.
    std::string fresh = joinHost(dir, cp437NameToUtf8(parts.last));
    int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno == EEXIST)  // made meanwhile, or there under a name no rule reaches
      return openHostFile(fresh, O_RDWR, true, true, FaultSite::kCreate, handle);
    if (fd < 0) return fail(faultForErrno(errno, FaultSite::kCreate, false));
    Entry entry;
    entry.fd = fd;
    entry.regular = true;
    return addHandle(entry, handle);
  }

  uint16_t close(uint16_t handle) override {
    Entry* entry = find(handle);
    if (!entry) return fail(plainFault(doserr::kInvalidHandle, 6));
    Entry gone = *entry;
    handles_[handle].reset();
    if (gone.rawSerial) restoreLine(gone.fd, gone.savedLine);
    // Bytes sent into a pipe must reach its reader: a FIFO whose reader has
    // gone leaves them unread now; a printer command may still leave them,
    // so a reading end is kept to count them once the command has ended.
    const bool lostToFifo =
        gone.ownsFd && gone.child <= 0 && !gone.regular && !gone.writeFailed && fifoBytesLost(gone.fd);
    const int leftover = gone.child > 0 && !gone.writeFailed ? openReadingEnd(gone.fd) : -1;
    // Linux releases the descriptor even when close reports EINTR.
    if (gone.ownsFd && ::close(gone.fd) != 0 && errno != EINTR) {
      const int err = errno;
      if (leftover >= 0) ::close(leftover);
      if (gone.child > 0) finishPrinterCommand(gone.child);
      return fail(faultForErrno(err, FaultSite::kClose, gone.device));
    }
    if (lostToFifo) return fail(faultForErrno(EIO, FaultSite::kClose, true));
    // A printer command has printed only once it ends well, having read
    // everything it was sent. Its input is closed now; a break or a
    // termination request ends the wait for it, and it is left to end by
    // itself.
    if (gone.child > 0) {
      const CommandEnd end = finishPrinterCommand(gone.child);
      const bool unread = end == CommandEnd::kDone && leftover >= 0 && pipeBytesWaiting(leftover);
      if (leftover >= 0) ::close(leftover);
      if (end == CommandEnd::kFailed || unread) return fail(criticalFault(criterr::kWriteFault, false));
    }
    return doserr::kNone;
  }

  uint16_t read(uint16_t handle, uint8_t* buffer, uint16_t size, uint16_t* got) override {
    *got = 0;
    Entry* entry = find(handle);
    if (!entry) return fail(plainFault(doserr::kInvalidHandle, 6));
    // Every read is where a break or a termination request is seen, however
    // long the line it serves: a cheap test of flags. Reading the operator's
    // own terminal leaves its keys to this read.
    const bool lookAtKeyboard = !entry->terminal;
    if (attentionWanted(lookAtKeyboard)) return fail(interruptedFault(entry->device));
    // Standard input is shared with whoever started the program: it is read
    // no further than the bytes asked for, so that what the answers leave
    // stays for the next reader of the same input.
    if (entry->regular && entry->ownsFd && !entry->device && !entry->serial)
      return readAhead(*entry, buffer, size, got);
    size_t total = 0;
    while (total < size) {
      // A read that has to wait ends on a break or a termination request.
      if (!waitReady(entry->fd, POLLIN, lookAtKeyboard)) {
        if (total > 0) break;
        return fail(interruptedFault(entry->device));
      }
      // A serial line that has hung up has no more data.
      ssize_t n = entry->serial ? readSerialLine(entry->fd, buffer + total, size - total)
                                : ::read(entry->fd, buffer + total, size - total);
      if (n < 0 && (errno == EINTR || (errno == EAGAIN && entry->nonBlocking))) continue;
      if (n < 0) {
        if (total > 0) break;  // deliver what came; the fault shows at the next read
        return fail(faultForErrno(errno, FaultSite::kTransfer, entry->device));
      }
      if (n == 0) break;
      if (entry->terminal) {
        // Ctrl+C on the operator's terminal is the break key, not data: the
        // bytes before it are delivered, the rest is dropped with the break.
        const void* breakAt = std::memchr(buffer + total, kBreakByte, static_cast<size_t>(n));
        if (breakAt) {
          noteBreakFromSignal();
          total = static_cast<size_t>(static_cast<const uint8_t*>(breakAt) - buffer);
          if (total == 0) return fail(interruptedFault(entry->device));
          break;
        }
      }
      total += static_cast<size_t>(n);
      if (!entry->regular) break;  // a device gives what it has
    }
    *got = static_cast<uint16_t>(total);
    return doserr::kNone;
  }

  void setConsoleDevice(ConsoleDeviceOutput output) override { consoleDevice_ = std::move(output); }

  uint16_t write(uint16_t handle, const uint8_t* buffer, uint16_t size, uint16_t* written) override {
    *written = 0;
    Entry* entry = find(handle);
    if (!entry) return fail(plainFault(doserr::kInvalidHandle, 6));
    dropReadAhead(*entry);
    if (entry->console && size > 0) return writeConsole(*entry, buffer, size, written);
    if (size == 0) {
      if (entry->device || !entry->regular) return doserr::kNone;
      off_t here = ::lseek(entry->fd, 0, SEEK_CUR);
      if (here < 0 || ::ftruncate(entry->fd, here) != 0)
        return fail(faultForErrno(errno, FaultSite::kTransfer, false));
      return doserr::kNone;
    }
    size_t total = 0;
    while (total < size) {
      ssize_t n;
      if (entry->child > 0) {
        n = writeToCommand(entry->fd, buffer + total, size - total);
      } else if (entry->regular || entry->nonBlocking || writableNow(*entry)) {
        n = ::write(entry->fd, buffer + total, size - total);
      } else if (terminationSignal() != 0) {
        // Once termination is asked for nothing waits.
        *written = static_cast<uint16_t>(total);
        return fail(interruptedFault(entry->device));
      } else {
        // A pipe or device shared with others is written as it is (a pipe
        // may take a short write while it shows no room); the wait ends on a
        // break or a termination request. Standard output is flushed before
        // a key reader waits: keys typed meanwhile are left to that reader,
        // so only the interrupt signal breaks this wait.
        n = writeEndingOnBreak(entry->fd, buffer + total, size - total, !entry->terminal && entry->ownsFd);
        if (n < 0 && errno == EINTR) {
          *written = static_cast<uint16_t>(total);
          return fail(interruptedFault(entry->device));
        }
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN && entry->nonBlocking) {
        // Full: wait for room, until a break; once termination is asked for
        // nothing waits.
        if (terminationSignal() == 0 && waitReady(entry->fd, POLLOUT, !entry->terminal)) continue;
        *written = static_cast<uint16_t>(total);
        return fail(interruptedFault(entry->device));
      }
      if (n < 0) {
        int err = errno;
        entry->writeFailed = true;
        // A printer command that stopped reading is a printer that stopped
        // taking paper in: a write fault, not a failed device.
        if (err == EPIPE && entry->child > 0) return fail(criticalFault(criterr::kWriteFault, false));
        *written = static_cast<uint16_t>(total);
        // A full disk is a short write, as DOS reports it.
        if (errnoMeansDiskFull(err)) return doserr::kNone;
        return fail(faultForErrno(err, FaultSite::kTransfer, entry->device));
      }
      total += static_cast<size_t>(n);
      if (n == 0 || !entry->regular) break;
    }
    *written = static_cast<uint16_t>(total);
    return doserr::kNone;
  }

  uint16_t seek(uint16_t handle, uint8_t whence, int32_t offset, uint32_t* position) override {
    *position = 0;
    Entry* entry = find(handle);
    if (!entry) return fail(plainFault(doserr::kInvalidHandle, 6));
    dropReadAhead(*entry);
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence > 2) return fail(plainFault(doserr::kInvalidFunction, 1));
    // From the start the distance is unsigned, as in CX:DX.
    off_t distance = whence == 0 ? static_cast<off_t>(static_cast<uint32_t>(offset)) : offset;
    off_t at = ::lseek(entry->fd, distance, kWhence[whence]);
    if (at < 0) {
      if (errno == ESPIPE) return doserr::kNone;  // a device has no position
      return fail(faultForErrno(errno, FaultSite::kTransfer, entry->device));
    }
    *position = static_cast<uint32_t>(at);
    return doserr::kNone;
  }

  uint16_t deviceInfo(uint16_t handle, uint16_t* info) override {
    *info = 0;
    Entry* entry = find(handle);
    if (!entry) return fail(plainFault(doserr::kInvalidHandle, 6));
    *info = entry->info | (entry->raw ? devinfo::kRaw : 0);
    return doserr::kNone;
  }

  uint16_t setRawMode(uint16_t handle) override {
    Entry* entry = find(handle);
    if (!entry) return fail(plainFault(doserr::kInvalidHandle, 6));
    if (!entry->device) return fail(plainFault(doserr::kInvalidFunction, 1));
    // A serial line takes its bytes raw for as long as it is open.
    if (entry->serial && !entry->rawSerial && ::isatty(entry->fd)) {
      if (!makeLineRaw(entry->fd, &entry->savedLine)) return fail(faultForErrno(EIO, FaultSite::kTransfer, true));
      entry->rawSerial = true;
    }
    entry->raw = true;
    return doserr::kNone;
  }

  uint16_t isRemote(uint16_t handle, bool* remote) override {
    *remote = false;
    Entry* entry = find(handle);
    if (!entry) return fail(plainFault(doserr::kInvalidHandle, 6));
    *remote = entry->remote;
    return doserr::kNone;
  }

  DosFault lastFault() override { return fault_; }

  // Every write goes straight to the host, so there are no disk buffers to drop.
  void resetDisks() override {}

  uint8_t currentDrive() override { return kDriveC; }

  uint16_t diskFreeSpace(uint8_t drive) override {
    std::string root;
    return driveRoot(drive, &root);
  }

  uint16_t currentDirectory(uint8_t drive, std::string* directory) override {
    directory->clear();
    std::string root;
    return driveRoot(drive, &root);
  }

 private:
  struct Entry {
    int fd = -1;
    bool ownsFd = true;
    // A pipe of its own, used without blocking: a transfer that cannot go on
    // waits in waitReady, so that the break ends it.
    bool nonBlocking = false;
    bool device = false;   // answers as a character device
    bool regular = false;  // the descriptor is a regular host file
    uint16_t info = 0;     // devinfo bits apart from raw mode
    bool raw = false;
    bool remote = false;
    bool terminal = false;   // the operator's terminal: Ctrl+C read there breaks
    pid_t child = -1;        // the command of a printer that is one
    bool console = false;    // the console device CON: written through its driver
    bool serial = false;     // a serial line
    bool rawSerial = false;  // its settings are in savedLine, to put back at close
    bool writeFailed = false;  // a write has been refused: its bytes are reported already
    termios savedLine{};
    // Bytes of a regular file read ahead of what was asked for: the file is
    // read in large pieces whatever the size of each request.
    // The room is taken at the first read and kept (never cleared: only the
    // bytes a read delivered are looked at); copies of the entry share it.
    std::shared_ptr<uint8_t[]> ahead;
    size_t aheadSize = 0;  // bytes delivered by the last read ahead
    size_t aheadAt = 0;
  };

  static constexpr size_t kReadAhead = 64 * 1024;
  static constexpr uint8_t kBreakByte = 0x03;  // Ctrl+C

  // Puts the file position back where the requests so far have left it.
  static void dropReadAhead(Entry& entry) {
    const size_t unread = entry.aheadSize - entry.aheadAt;
    if (unread > 0) ::lseek(entry.fd, -static_cast<off_t>(unread), SEEK_CUR);
    entry.aheadSize = 0;
    entry.aheadAt = 0;
  }

  // A read of a regular file, served from the bytes read ahead.
  uint16_t readAhead(Entry& entry, uint8_t* buffer, uint16_t size, uint16_t* got) {
    size_t total = 0;
    while (total < size) {
      if (entry.aheadAt == entry.aheadSize) {
        if (!entry.ahead) entry.ahead.reset(new uint8_t[kReadAhead]);
        entry.aheadSize = 0;
        entry.aheadAt = 0;
        ssize_t n;
        do {
          n = ::read(entry.fd, entry.ahead.get(), kReadAhead);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
          const int err = errno;
          if (total > 0) break;  // deliver what came; the fault shows at the next read
          return fail(faultForErrno(err, FaultSite::kTransfer, entry.device));
        }
        entry.aheadSize = static_cast<size_t>(n);
        if (n == 0) break;
      }
      const size_t n = std::min(entry.aheadSize - entry.aheadAt, size - total);
      std::memcpy(buffer + total, entry.ahead.get() + entry.aheadAt, n);
      entry.aheadAt += n;
      total += n;
    }
    *got = static_cast<uint16_t>(total);
    return doserr::kNone;
  }

  // What is written to CON goes to the console driver; without one it is
  // drawn here, byte by byte as a glyph, only bell, backspace, CR and LF
  // passing as they are: nothing a file holds reaches the terminal as a
  // control sequence.
  uint16_t writeConsole(Entry& entry, const uint8_t* buffer, uint16_t size, uint16_t* written) {
    if (consoleDevice_) {
      consoleDevice_(buffer, size);
      *written = size;
      return doserr::kNone;
    }
    static const bool utf8 = environmentIsUtf8();
    std::string glyphs;
    for (uint16_t i = 0; i < size; ++i) {
      const uint8_t b = buffer[i];
      if (b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D)
        glyphs.push_back(static_cast<char>(b));
      else
        appendGlyph(&glyphs, b, utf8);
    }
    size_t total = 0;
    while (total < glyphs.size()) {
      if (!mayTransfer(entry, POLLOUT)) return fail(interruptedFault(true));
      ssize_t n = ::write(entry.fd, glyphs.data() + total, glyphs.size() - total);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(faultForErrno(n < 0 ? errno : EIO, FaultSite::kTransfer, true));
      total += static_cast<size_t>(n);
    }
    *written = size;
    return doserr::kNone;
  }

  // Once termination is asked for, a call on a pipe or device that would
  // wait fails at once (a blocked one has been ended by the signal); files
  // that never wait go on, so that pending output is still written.
  static bool mayTransfer(const Entry& entry, short event) {
    if (terminationSignal() == 0 || entry.regular) return true;
    pollfd p{entry.fd, event, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  // Switches a pipe of our own to non-blocking transfers; true when done.
  static bool useWithoutBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  }

  static bool isFifo(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
  }

  // Whether a pipe or device takes bytes now, without waiting.
  static bool writableNow(const Entry& entry) {
    pollfd p{entry.fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  uint16_t fail(const DosFault& fault) {
    fault_ = fault;
    return fault.error;
  }

  Entry* find(uint16_t handle) {
    if (handle >= handles_.size() || !handles_[handle]) return nullptr;
    return &*handles_[handle];
  }

  uint16_t addHandle(const Entry& entry, uint16_t* handle) {
    for (size_t i = 0; i < handles_.size(); ++i) {
      if (!handles_[i]) {
        handles_[i] = entry;
        *handle = static_cast<uint16_t>(i);
        return doserr::kNone;
      }
    }
    if (handles_.size() > 0xFFFF) {
      if (entry.ownsFd) ::close(entry.fd);
      return fail(plainFault(doserr::kTooManyOpenFiles, 4));
    }
    handles_.push_back(entry);
    *handle = static_cast<uint16_t>(handles_.size() - 1);
    return doserr::kNone;
  }

  // Function-36h style drive number (0 default, 1 A) to its host directory.
  uint16_t driveRoot(uint8_t drive, std::string* root) {
    if (drive > kDriveCount) return fail(plainFault(doserr::kInvalidDrive, 15));
    int index = drive == 0 ? kDriveC : drive - 1;
    return driveIndexRoot(index, root);
  }

  // Drive index (0 for A) to its host directory. The environment is read at
  // each call, so a drive comes and goes with its variable.
  uint16_t driveIndexRoot(int index, std::string* root) {
    if (index < 0 || index >= kDriveCount) return fail(plainFault(doserr::kInvalidDrive, 15));
    if (index == kDriveC) {
      *root = driveC_;
      return doserr::kNone;
    }
    std::string variable = "ZOLF_DRIVE_";
    variable.push_back(static_cast<char>('A' + index));
    const char* value = std::getenv(variable.c_str());
    if (!value) return fail(plainFault(doserr::kInvalidDrive, 15));
    struct stat st;
    if (::stat(value, &st) != 0 || !S_ISDIR(st.st_mode))
      return fail(criticalFault(criterr::kNotReady, true));
    *root = value;
    return doserr::kNone;
  }

  // A path that ends in a separator names no file: access is refused when
  // what it ends in is a directory, and the path is not found when that is a
  // file (or anything else that is no directory).
  uint16_t noFileNamed(const std::string& dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return fail(plainFault(doserr::kAccessDenied, exterr::kAccessDenied));
    return fail(plainFault(doserr::kPathNotFound, 3));
  }

  // Walks the directory components of a path to a host directory.
  uint16_t resolveDirectory(const DosPath& parts, std::string* dir) {
    if (uint16_t error = driveIndexRoot(parts.drive, dir)) {
      // An open or create names a missing drive as a path that is not there.
      if (error == doserr::kInvalidDrive) return fail(plainFault(doserr::kPathNotFound, 3));
      return error;
    }
    if (parts.emptyInner) return fail(plainFault(doserr::kPathNotFound, 3));
    for (const std::string& component : parts.dirs) {
      std::optional<std::string> next;
      if (uint16_t error = findEntry(*dir, component, &next)) return error;
      if (!next) return fail(plainFault(doserr::kPathNotFound, 3));
      *dir = *next;
    }
    return doserr::kNone;
  }

  // The host path of the entry of dir that a component reaches, if any. A
  // directory that cannot be listed but can be searched still gives the
  // entry of exactly the typed name.
  uint16_t findEntry(const std::string& dir, const std::string& component,
                     std::optional<std::string>* found) {
    found->reset();
    std::vector<std::string> names;
    if (int err = listDirectory(dir, &names)) {
      std::string typed = joinHost(dir, cp437NameToUtf8(component));
      struct stat st;
      if (err == EACCES && ::stat(typed.c_str(), &st) == 0) {
        *found = typed;
        return doserr::kNone;
      }
      return fail(faultForErrno(err, FaultSite::kDirectory, false));
    }
    if (auto name = matchHostEntry(names, component, rule_)) *found = joinHost(dir, *name);
    return doserr::kNone;
  }

  // Opens an existing host entry. A directory is refused; a regular file is
  // refused while another process holds a conflicting lock on it, and is cut
  // to length 0 when cut is set; anything else is a character device.
  uint16_t openHostFile(const std::string& hostPath, int flags, bool writing, bool cut,
                        FaultSite site, uint16_t* handle) {
    // A FIFO waits here for its other side, until a break or a termination.
    int fd = openEndingOnBreak(hostPath.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0 && errno == EINTR) return fail(interruptedFault(false));
    if (fd < 0) return fail(faultForErrno(errno, site, false));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      return fail(faultForErrno(err, site, false));
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return fail(plainFault(doserr::kAccessDenied, exterr::kAccessDenied));
    }
    Entry entry;
    entry.fd = fd;
    if (S_ISREG(st.st_mode)) {
      entry.regular = true;
      if (uint16_t conflict = takeLock(fd, writing)) {
        ::close(fd);
        return fail(plainFault(doserr::kAccessDenied, conflict));
      }
      if (cut && ::ftruncate(fd, 0) != 0) {
        int err = errno;
        ::close(fd);
        return fail(faultForErrno(err, site, false));
      }
    } else {
      entry.device = true;
      entry.info = devinfo::kIsDevice | (isNullDevice(st) ? devinfo::kNul : 0);
      entry.terminal = isKeyboardTerminal(fd);
      entry.nonBlocking = S_ISFIFO(st.st_mode) && useWithoutBlocking(fd);
    }
    return addHandle(entry, handle);
  }

  // Opens the host file that stands for a DOS device. Whatever it is on the
  // host, the handle answers as a character device; a device that cannot be
  // reached is an unknown unit.
  uint16_t openDevice(NamedDevice device, OpenAccess access, uint16_t* handle) {
    DeviceTarget target = deviceTarget(device);
    DosFault unavailable = criticalFault(criterr::kUnknownUnit, false);
    const bool printer = target.kind == DeviceTarget::Kind::kPrinter;
    if (printer && !target.command.empty() && access != OpenAccess::kRead)
      return openPrinterCommand(target.command, access, handle);
    if (target.hostPath.empty() && target.command.empty()) return fail(unavailable);
    // A printer gives no data: read, it ends at once, and nothing is made.
    if (printer && access == OpenAccess::kRead) target.hostPath = kNullDevice;
    int fd = -1;
    if (target.kind == DeviceTarget::Kind::kSerial) {
      // A serial port may wait for its carrier at open; it must not.
      fd = openSerialLine(target.hostPath, accessFlags(access));
    } else {
      int flags = accessFlags(access) | O_CLOEXEC | O_NOCTTY;
      // A printer file is appended to, never cut.
      if (printer && access != OpenAccess::kRead) flags |= O_APPEND | O_CREAT;
      fd = openEndingOnBreak(target.hostPath.c_str(), flags, 0666);
    }
    if (fd < 0 && errno == EINTR) return fail(interruptedFault(true));
    if (fd < 0) return fail(unavailable);
    struct stat st;
    Entry entry;
    entry.fd = fd;
    entry.serial = target.kind == DeviceTarget::Kind::kSerial;
    entry.device = true;
    entry.regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    entry.nonBlocking = isFifo(fd) && useWithoutBlocking(fd);
    entry.info = devinfo::kIsDevice;
    switch (target.kind) {
      case DeviceTarget::Kind::kNull: entry.info |= devinfo::kNul; break;
      case DeviceTarget::Kind::kTerminal:
        entry.info |= devinfo::kConsoleIn | devinfo::kConsoleOut;
        entry.terminal = true;
        entry.console = true;
        break;
      case DeviceTarget::Kind::kPrinter: entry.remote = true; break;
      case DeviceTarget::Kind::kSerial: break;
    }
    return addHandle(entry, handle);
  }

  // A printer whose bytes go to a command: it is started now and takes the
  // bytes on its standard input; it is write-only.
  uint16_t openPrinterCommand(const std::string& command, OpenAccess access, uint16_t* handle) {
    DosFault unavailable = criticalFault(criterr::kUnknownUnit, false);
    if (access == OpenAccess::kRead) return fail(unavailable);
    Entry entry;
    entry.fd = startPrinterCommand(command, &entry.child);
    if (entry.fd < 0) return fail(unavailable);
    entry.nonBlocking = useWithoutBlocking(entry.fd);
    entry.device = true;
    entry.info = devinfo::kIsDevice;
    entry.remote = true;
    const uint16_t result = addHandle(entry, handle);
    if (result != doserr::kNone) finishPrinterCommand(entry.child);
    return result;
  }

  ComponentRule rule_;
  ConsoleDeviceOutput consoleDevice_;
  std::string driveC_;
  std::vector<std::optional<Entry>> handles_;
  DosFault fault_;
};

}  // namespace

std::unique_ptr<Dos> makePosixDos(ComponentRule rule) {
  return std::make_unique<PosixDos>(std::move(rule));
}

}  // namespace zolf::host
