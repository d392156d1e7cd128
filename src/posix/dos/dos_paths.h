#pragma once
/// DOS paths mapped onto host paths: the drives over host directories (drive
/// C: the working directory at start, the others named by ZOLF_DRIVE_<letter>)
/// and a path's components looked up one by one among the host directory
/// entries (name_match.h). One lookup serves both open and create.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ports/dos.h"
#include "ports/run_loop.h"
#include "posix/dos/dos_devices.h"

namespace zolf::host {

/// Drive indexes, 0 for A.
constexpr int kDriveC = 2;
constexpr int kDriveCount = 26;  // A to Z

/// What shows whether a host directory's entries are as they were: the
/// directory's identity and its modification and change times, which every
/// entry made, removed or renamed in it moves on.
struct DirectoryStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const DirectoryStamp& other) const;
};

/// The stamp of a host directory as it stands, if it can be looked at.
std::optional<DirectoryStamp> stampDirectory(RunLoop& loop, const std::string& dir);

/// Where a DOS path leads on the host.
struct PathLookup {
  /// The last component names a DOS device; nothing else was looked at.
  std::optional<NamedDevice> device;
  /// The host directory that the path's directories lead to.
  std::string directory;
  /// The last component, as typed.
  std::string last;
  /// The host entry that the last component reaches, if any.
  std::optional<std::string> hostPath;

  /// The host path of a new entry under the last component, in the case typed.
  std::string newEntryPath() const;
};

class DosPaths {
 public:
  /// Drive C: is the working directory now. Its calls that a signal
  /// interrupts are made again in `loop`'s terms.
  explicit DosPaths(RunLoop& loop);

  /// A drive number as function 36h takes it (0 the current drive, 1 A) to
  /// its host directory. A letter without a variable is an invalid drive; a
  /// variable that names no directory, a drive that is not ready.
  DosFault driveRoot(uint8_t drive, std::string* root) const;

  /// Looks a full DOS path up, for open and create alike: a device name as
  /// the last component; else the directories walked (a missing drive or
  /// directory: path not found) and the last component matched in the last
  /// of them. A path that ends in a separator names no file: access is denied
  /// when it ends in a directory, and the path is not found otherwise.
  DosFault lookUp(const std::string& path, PathLookup* found) const;

 private:
  RunLoop& loop_;
  struct Split;
  static Split split(const std::string& path);
  DosFault driveIndexRoot(int index, std::string* root) const;
  DosFault resolveDirectory(const Split& parts, std::string* dir) const;
  DosFault findEntry(const std::string& dir, const std::string& component,
                     std::optional<std::string>* found) const;

  std::string driveC_;
};

}  // namespace zolf::host
