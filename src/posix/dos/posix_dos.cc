#include "posix/dos/posix_dos.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "ports/ascii.h"
#include "posix/dos/con_glyphs.h"
#include "posix/dos/dos_paths.h"
#include "posix/dos/errno_table.h"
#include "posix/dos/handle_open.h"
#include "posix/dos/handle_table.h"
#include "posix/dos/pipe_probe.h"
#include "posix/dos/printer_command.h"
#include "posix/dos/serial_line.h"
#include "posix/retry_interrupted.h"
#include "posix/signal_handlers.h"
#include "posix/signal_waits.h"
#include "posix/terminal_device.h"
#include "posix/write_all.h"

namespace zolf::host {
namespace {

constexpr uint8_t kBreakByte = ascii::ctrl('C');

class PosixDos final : public Dos {
 public:
  PosixDos(RunLoop& loop, TerminalOutput standardOutput) : loop_(loop), paths_(loop) {
    for (int fd = 0; fd <= 2; ++fd) handles_.place(static_cast<uint16_t>(fd), inheritedHandle(fd));
    Handle* out = find(kStdOut);
    if (out && out->terminal && standardOutput == TerminalOutput::kAsConsole) out->asConsole = true;
  }

  ~PosixDos() override {
    for (auto& slot : handles_.slots()) {
      if (!slot) continue;
      slot->output.release();
      if (!slot->ownsFd()) continue;
      if (slot->savedLine) restoreLine(slot->fd, *slot->savedLine);
      ::close(slot->fd);
      if (slot->kind == HandleKind::kPrinterCommand) finishPrinterCommand(loop_, slot->command);
    }
  }

  uint16_t open(const std::string& path, OpenAccess access, uint16_t* handle) override {
    unreached_.reset();
    PathLookup found;
    if (DosFault fault = paths_.lookUp(path, &found); fault.failed()) return fail(fault);
    Handle entry;
    DosFault fault;
    if (found.device) {
      fault = openDosDevice(loop_, *found.device, access, &entry);
    } else if (!found.hostPath) {
      fault = DosFault::fileNotFound();
      keepUnreached(path, std::move(found));
    } else
      fault = openHostEntry(loop_, *found.hostPath, accessFlags(access), {.writing = access != OpenAccess::kRead},
                            FaultSite::kOpen, &entry);
    return fault.failed() ? fail(fault) : addHandle(entry, handle);
  }

  uint16_t create(const std::string& path, uint16_t* handle) override {
    PathLookup found;
    if (!takeUnreached(path, &found))
      if (DosFault fault = paths_.lookUp(path, &found); fault.failed()) return fail(fault);
    Handle entry;
    DosFault fault;
    if (found.device)
      fault = openDosDevice(loop_, *found.device, OpenAccess::kReadWrite, &entry);
    else if (found.hostPath)
      fault = openHostEntry(loop_, *found.hostPath, O_RDWR, {.writing = true, .cut = true}, FaultSite::kCreate, &entry);
    else  // a new file takes the name as typed, in the directory found
      fault = createDiskFile(loop_, found.newEntryPath(), &entry);
    return fault.failed() ? fail(fault) : addHandle(entry, handle);
  }

  uint16_t close(uint16_t handle) override {
    unreached_.reset();
    if (!find(handle)) return fail(DosFault::invalidHandle());
    Handle gone = handles_.take(handle);
    gone.output.release();
    const bool command = gone.kind == HandleKind::kPrinterCommand;
    if (gone.savedLine) restoreLine(gone.fd, *gone.savedLine);
    // Bytes sent into a pipe must reach its reader: the close of a FIFO
    // waits until its reader has taken them all, or has gone and left some
    // unread; a printer command may still leave them, so a reading end is
    // kept to count them once the command has ended.
    const PipeDelivery delivery = gone.ownsFd() && !command && !gone.regular && !gone.writeFailed
                                      ? awaitPipeTaken(loop_, gone.fd)
                                      : PipeDelivery::kTaken;
    const int leftover = command && !gone.writeFailed ? openReadingEnd(gone.fd) : -1;
    // Linux releases the descriptor even when close reports EINTR.
    if (gone.ownsFd() && ::close(gone.fd) != 0 && errno != EINTR) {
      const int err = errno;
      if (leftover >= 0) ::close(leftover);
      if (command) finishPrinterCommand(loop_, gone.command);
      return fail(faultForErrno(err, FaultSite::kClose, gone.isDevice()));
    }
    if (delivery == PipeDelivery::kLost) return fail(faultForErrno(EIO, FaultSite::kClose, true));
    if (delivery == PipeDelivery::kCut) return fail(interruptedFault(true));
    // A printer command has printed only once it ends well, having read
    // everything it was sent. Its input is closed now; a break or a
    // termination request ends the wait for it, and it is left to end by
    // itself.
    if (command) {
      const CommandEnd end = finishPrinterCommand(loop_, gone.command);
      const bool unread = end == CommandEnd::kDone && leftover >= 0 && pipeBytesWaiting(leftover);
      if (leftover >= 0) ::close(leftover);
      if (end == CommandEnd::kFailed || unread) return fail(criticalFault(criterr::kWriteFault, false));
    }
    return doserr::kNone;
  }

  uint16_t duplicate(uint16_t handle, uint16_t* copy) override {
    unreached_.reset();
    const Handle* entry = find(handle);
    if (!entry) return fail(DosFault::invalidHandle());
    // Only a standard handle, which is never closed, is copied: the copy is
    // the same descriptor and never closes it either, so the descriptor is
    // read and written as the process was handed it (no wait at its close
    // for a pipe's reader). It has its own write target (SharedOutput),
    // chosen at its first write.
    if (entry->ownsFd()) return fail(DosFault::invalidFunction());
    Handle twin;
    twin.kind = HandleKind::kInherited;
    twin.fd = entry->fd;
    twin.info = entry->info;
    twin.regular = entry->regular;
    twin.nonBlocking = entry->nonBlocking;
    twin.terminal = entry->terminal;
    twin.asConsole = entry->asConsole;
    twin.remote = entry->remote;
    if (handles_.add(twin, copy)) return doserr::kNone;
    return fail(DosFault::tooManyOpenFiles());
  }

  uint16_t read(uint16_t handle, uint8_t* buffer, uint16_t size, uint16_t* got) override {
    *got = 0;
    Handle* entry = find(handle);
    if (!entry) return fail(DosFault::invalidHandle());
    // Every read is where a break or a termination request is seen, however
    // long the line it serves: a cheap test of flags. Reading the operator's
    // own terminal leaves its keys to this read; reading a disk file, which
    // never waits, leaves them to the statement check (a break key already
    // read still counts), so that it never runs the key decoder.
    const bool lookAtKeyboard = !entry->terminal && entry->kind != HandleKind::kDiskFile;
    // Each policy named in its own call, so that the look stays as cheap as a
    // test of flags.
    if (lookAtKeyboard ? loop_.endsNow(Ends::kBreakOrKeys) : loop_.endsNow(Ends::kBreak)) return fail(interruptedFault(entry->isDevice()));
    // Standard input is shared with whoever started the program: it is read
    // no further than the bytes asked for, so that what the answers leave
    // stays for the next reader of the same input.
    if (entry->kind == HandleKind::kDiskFile) {
      // The usual read of a disk file: every byte asked for is read ahead
      // already, one copy.
      ReadAhead& ahead = entry->ahead;
      if (ahead.at < ahead.size && size <= ahead.size - ahead.at) {
        std::memcpy(buffer, ahead.bytes.get() + ahead.at, size);
        ahead.at += size;
        *got = size;
        return doserr::kNone;
      }
      if (int err = readAhead(loop_, *entry, buffer, size, got))
        return fail(faultForErrno(err, FaultSite::kTransfer, false));
      return doserr::kNone;
    }
    return readDevice(entry, lookAtKeyboard, buffer, size, got);
  }

  void setConsoleScreen(ScreenModel* screen) override { conScreen_ = screen; }

  uint16_t write(uint16_t handle, const uint8_t* buffer, uint16_t size, uint16_t* written) override {
    *written = 0;
    Handle* entry = find(handle);
    if (!entry) return fail(DosFault::invalidHandle());
    if (entry->ahead.size != 0) dropReadAhead(*entry);
    if ((entry->kind == HandleKind::kConsole || entry->asConsole) && size > 0)
      return writeConsole(*entry, buffer, size, written);
    if (size == 0) return cutAtPosition(*entry);
    // The usual write of a file on disk: the host takes the whole buffer at
    // once (it never waits). Anything else goes on as transfer() takes it.
    if (entry->regular) {
      const ssize_t n = ::write(entry->fd, buffer, size);
      if (n == static_cast<ssize_t>(size)) {
        *written = size;
        return doserr::kNone;
      }
      return writeRest(*entry, buffer, size, n, written);
    }
    const Transfer sent = transfer(*entry, std::string_view(reinterpret_cast<const char*>(buffer), size));
    if (sent.cut) return cutShort(*entry, sent.n, written);
    if (sent.n < size) return writeFailed(*entry, sent.error, sent.n, written);
    *written = size;
    return doserr::kNone;
  }

  uint16_t seek(uint16_t handle, uint8_t whence, int32_t offset, uint32_t* position) override {
    *position = 0;
    Handle* entry = find(handle);
    if (!entry) return fail(DosFault::invalidHandle());
    dropReadAhead(*entry);
    // By seekfrom: the start, the current position, the end.
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence > seekfrom::kEnd) return fail(DosFault::invalidFunction());
    // From the start the distance is unsigned, as in CX:DX.
    off_t distance = whence == seekfrom::kStart ? static_cast<off_t>(static_cast<uint32_t>(offset)) : offset;
    off_t at = ::lseek(entry->fd, distance, kWhence[whence]);
    if (at < 0) {
      if (errno == ESPIPE) return doserr::kNone;  // a device has no position
      return fail(faultForErrno(errno, FaultSite::kTransfer, entry->isDevice()));
    }
    *position = static_cast<uint32_t>(at);
    return doserr::kNone;
  }

  uint16_t deviceInfo(uint16_t handle, uint16_t* info) override {
    *info = 0;
    Handle* entry = find(handle);
    if (!entry) return fail(DosFault::invalidHandle());
    *info = entry->info | (entry->raw ? devinfo::kRaw : 0);
    return doserr::kNone;
  }

  uint16_t setRawMode(uint16_t handle) override {
    Handle* entry = find(handle);
    if (!entry) return fail(DosFault::invalidHandle());
    if (!entry->isDevice()) return fail(DosFault::invalidFunction());
    // A serial line takes its bytes raw for as long as it is open.
    if (entry->kind == HandleKind::kSerialLine && !entry->savedLine && ::isatty(entry->fd)) {
      termios saved;
      if (!makeLineRaw(entry->fd, &saved)) return fail(faultForErrno(EIO, FaultSite::kTransfer, true));
      entry->savedLine = saved;
    }
    entry->raw = true;
    return doserr::kNone;
  }

  uint16_t isRemote(uint16_t handle, bool* remote) override {
    *remote = false;
    Handle* entry = find(handle);
    if (!entry) return fail(DosFault::invalidHandle());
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
  // An open that reached no entry, whose lookup the create of the same path
  // that follows it takes over (a file opened for output that is not there
  // yet): a folder is listed once for both. It serves only the create that
  // comes next, with no open or close between, and only while the folder
  // stands as it was listed.
  struct Unreached {
    std::string path;
    PathLookup found;
    DirectoryStamp stamp;
  };

  void keepUnreached(const std::string& path, PathLookup found) {
    if (std::optional<DirectoryStamp> stamp = stampDirectory(loop_, found.directory))
      unreached_.emplace(Unreached{path, std::move(found), *stamp});
  }

  bool takeUnreached(const std::string& path, PathLookup* found) {
    std::optional<Unreached> kept = std::move(unreached_);
    unreached_.reset();
    if (!kept || kept->path != path || stampDirectory(loop_, kept->found.directory) != kept->stamp) return false;
    *found = std::move(kept->found);
    return true;
  }

  // A read of anything but a disk file, kept apart so that a disk file's
  // read, the usual one, stays short.
  [[gnu::noinline]] uint16_t readDevice(Handle* entry, bool lookAtKeyboard, uint8_t* buffer, uint16_t size,
                                        uint16_t* got) {
    size_t total = 0;
    while (total < size) {
      // A read that has to wait ends on a break or a termination request;
      // a regular file never waits (the look in read() saw the requests).
      if (!entry->regular && !waitReady(loop_, entry->fd, POLLIN, lookAtKeyboard)) {
        if (total > 0) break;
        return fail(interruptedFault(entry->isDevice()));
      }
      // A serial line that has hung up has no more data.
      ssize_t n = entry->kind == HandleKind::kSerialLine ? readSerialLine(loop_, entry->fd, buffer + total, size - total)
                                                         : ::read(entry->fd, buffer + total, size - total);
      if (n < 0 && (errno == EINTR || (errno == EAGAIN && entry->nonBlocking))) continue;
      if (n < 0) {
        if (total > 0) break;  // deliver what came; the fault shows at the next read
        return fail(faultForErrno(errno, FaultSite::kTransfer, entry->isDevice()));
      }
      if (n == 0) break;
      if (entry->terminal) {
        // Ctrl+C on the operator's terminal is the break key, not data: the
        // bytes before it are delivered, the rest is dropped with the break.
        const void* breakAt = std::memchr(buffer + total, kBreakByte, static_cast<size_t>(n));
        if (breakAt) {
          noteBreak();
          total = static_cast<size_t>(static_cast<const uint8_t*>(breakAt) - buffer);
          if (total == 0) return fail(interruptedFault(entry->isDevice()));
          break;
        }
      }
      total += static_cast<size_t>(n);
      if (!entry->regular) break;  // a device gives what it has
    }
    *got = static_cast<uint16_t>(total);
    return doserr::kNone;
  }

  // What is written to CON is drawn on the console's screen; without one it
  // is drawn here, as glyphs (con_glyphs.h).
  uint16_t writeConsole(Handle& entry, const uint8_t* buffer, uint16_t size, uint16_t* written) {
    if (conScreen_) {
      conScreen_->conOutput(buffer, size);
      *written = size;
      return doserr::kNone;
    }
    termios modes{};
    TerminalDevice* terminal = terminalScreen(entry);
    const std::string glyphs = conGlyphs(terminal && terminal->screenModes(&modes) ? &modes : nullptr, buffer, size);
    // A terminal that takes nothing holds the write until a break or a
    // termination request ends the wait; once the run is ending the
    // glyphs go as far as the terminal takes them at once. Keys typed on the
    // terminal are left to its reader.
    const Deadline until = attention().runEnding() ? Deadline::now() : Deadline::never();
    const size_t n = writeShared(entry, glyphs, until, Ends::kBreak);
    if (n < glyphs.size()) {
      if (errno == EINTR || errno == EAGAIN) return fail(interruptedFault(true));
      return fail(faultForErrno(errno, FaultSite::kTransfer, true));
    }
    *written = size;
    return doserr::kNone;
  }

  // A write of 0 bytes cuts a disk file at its position; on a device or a
  // pipe it does nothing.
  uint16_t cutAtPosition(Handle& entry) {
    if (entry.isDevice() || !entry.regular) return doserr::kNone;
    off_t here = retryInterrupted(loop_, [&] { return ::lseek(entry.fd, 0, SEEK_CUR); });
    if (here < 0 || retryInterrupted(loop_, [&] { return ::ftruncate(entry.fd, here); }) != 0)
      return fail(faultForErrno(errno, FaultSite::kTransfer, false));
    return doserr::kNone;
  }

  // A write of the bytes, in the way the handle is written: how many went,
  // with the errno of the failure when not all did, and whether a break or
  // a termination request ended a wait for room.
  struct Transfer {
    size_t n;
    int error;
    bool cut;
  };
  Transfer transfer(Handle& entry, std::string_view bytes) {
    // Keys typed meanwhile on the operator's terminal are left to its
    // reader; a break from the interrupt signal still ends the wait.
    const bool lookAtKeyboard = !entry.terminal;
    const Ends breakOrEnd = lookAtKeyboard ? Ends::kBreakOrKeys : Ends::kBreak;
    size_t n;
    bool mayBeCut = true;
    if (entry.regular) {
      // A file on disk never waits.
      n = writeLoop(&loop_, entry.fd, bytes, WriteReach::kAllOfIt, Deadline::never(), Ends::kNothingElse);
      mayBeCut = false;
    } else if (entry.kind == HandleKind::kPrinterCommand) {
      const PipeSignalHeld held;
      n = writeLoop(&loop_, entry.fd, bytes, WriteReach::kAllOfIt, Deadline::never(), breakOrEnd);
    } else if (entry.nonBlocking && !terminalScreen(entry)) {
      // Full: wait for room, until a break; once the run is ending nothing
      // waits. (A terminal opened by its path is written below,
      // through its terminal device.)
      n = writeLoop(&loop_, entry.fd, bytes, WriteReach::kAllOfIt, Deadline::never(), breakOrEnd);
    } else if (attention().runEnding()) {
      // Once the run is ending, what the device takes within the exit
      // path's bound goes, the rest is dropped.
      n = writeShared(entry, bytes, wayOutDeadline(), Ends::kTermination);
    } else {
      // A pipe or device shared with others, through a new open file
      // description: the wait for room ends on a break or a termination request.
      // Standard output is flushed before a key reader waits: keys typed
      // meanwhile are left to that reader, so only the interrupt signal
      // breaks this wait.
      const bool keys = lookAtKeyboard && entry.ownsFd();
      n = writeShared(entry, bytes, Deadline::never(), keys ? Ends::kBreakOrKeys : Ends::kBreak);
    }
    const int error = n < bytes.size() ? errno : 0;
    return {n, error, mayBeCut && n < bytes.size() && (error == EINTR || error == EAGAIN)};
  }

  // A write to a pipe or device that may be shared with others, waiting for
  // room until the deadline or the policy ends the wait: a terminal through
  // a terminal device of the handle's own, the rest through a new open file
  // description (SharedOutput).
  size_t writeShared(Handle& entry, std::string_view bytes, Deadline deadline, Ends ends) {
    if (TerminalDevice* screen = terminalScreen(entry)) return screen->write(bytes, deadline, ends);
    return writeLoop(&loop_, entry.output.to(entry.fd), bytes, WriteReach::kAllOfIt, deadline, ends);
  }

  // The terminal device of a handle whose descriptor is a terminal (a serial
  // line apart: its port is not the operator's screen), or nullptr.
  TerminalDevice* terminalScreen(Handle& entry) {
    if (!entry.screenLooked) {
      entry.screenLooked = true;
      if (entry.kind != HandleKind::kSerialLine && ::isatty(entry.fd))
        entry.screen = std::make_shared<TerminalDevice>(loop_, -1, entry.fd);
    }
    return entry.screen.get();
  }

  // A file on disk whose first write() gave first, not all of size: the
  // rest as writeLoop() goes on after such a call (another try after an
  // interrupt or a refusal to wait, what the host takes after a short
  // write; EIO for a write of nothing).
  uint16_t writeRest(Handle& entry, const uint8_t* buffer, uint16_t size, ssize_t first, uint16_t* written) {
    const std::string_view bytes(reinterpret_cast<const char*>(buffer), size);
    size_t n = 0;
    if (first > 0)
      n = static_cast<size_t>(first) + writeLoop(&loop_, entry.fd, bytes.substr(static_cast<size_t>(first)),
                                                 WriteReach::kAllOfIt, Deadline::never(), Ends::kNothingElse);
    else if (first < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
      n = writeLoop(&loop_, entry.fd, bytes, WriteReach::kAllOfIt, Deadline::never(), Ends::kNothingElse);
    else if (first == 0)
      errno = EIO;
    if (n == size) {
      *written = size;
      return doserr::kNone;
    }
    return writeFailed(entry, errno, n, written);
  }

  // A write that a break or a termination request ended: what went before
  // it, and the interrupted fault.
  uint16_t cutShort(const Handle& entry, size_t total, uint16_t* written) {
    *written = static_cast<uint16_t>(total);
    return fail(interruptedFault(entry.isDevice()));
  }

  // A write the host refused with err, after total bytes went.
  uint16_t writeFailed(Handle& entry, int err, size_t total, uint16_t* written) {
    entry.writeFailed = true;
    // A printer command that stopped reading is a printer that stopped
    // taking paper in: a write fault, not a failed device.
    if (err == EPIPE && entry.kind == HandleKind::kPrinterCommand)
      return fail(criticalFault(criterr::kWriteFault, false));
    *written = static_cast<uint16_t>(total);
    // A full disk is a short write, as DOS reports it.
    if (errnoMeansDiskFull(err)) return doserr::kNone;
    return fail(faultForErrno(err, FaultSite::kTransfer, entry.isDevice()));
  }

  uint16_t fail(const DosFault& fault) {
    fault_ = fault;
    return fault.error;
  }

  // Every call looks its handle up through this member, the first of them at
  // start (the redirection test). A sanitized build checks this object's
  // dynamic type at its first member call and needs a free descriptor to do
  // so, which a run short of handles no longer has.
  Handle* find(uint16_t handle) { return handles_.find(handle); }

  uint16_t addHandle(const Handle& entry, uint16_t* handle) {
    if (handles_.add(entry, handle)) return doserr::kNone;
    ::close(entry.fd);
    if (entry.kind == HandleKind::kPrinterCommand) finishPrinterCommand(loop_, entry.command);
    return fail(DosFault::tooManyOpenFiles());
  }

  uint16_t driveRoot(uint8_t drive, std::string* root) {
    const DosFault fault = paths_.driveRoot(drive, root);
    return fault.failed() ? fail(fault) : doserr::kNone;
  }

  RunLoop& loop_;
  DosPaths paths_;
  std::optional<Unreached> unreached_;
  ScreenModel* conScreen_ = nullptr;  ///< the screen CON draws on, when the console has one
  HandleTable handles_;
  DosFault fault_;
};

}  // namespace

std::unique_ptr<Dos> makePosixDos(RunLoop& loop, TerminalOutput standardOutput) {
  return std::make_unique<PosixDos>(loop, standardOutput);
}

}  // namespace zolf::host
