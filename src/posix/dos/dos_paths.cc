#include "posix/dos/dos_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "ports/ascii.h"
#include "posix/cp437.h"
#include "posix/dos/errno_table.h"
#include "posix/dos/name_match.h"
#include "posix/retry_interrupted.h"

namespace zolf::host {

// A DOS path split into its drive and components.
struct DosPaths::Split {
  int drive = kDriveC;            // 0 for A
  std::vector<std::string> dirs;  // the components before the last
  std::string last;               // empty when the path ends in a separator
  bool emptyInner = false;        // two separators in a row before the last
};

namespace {

// The separators of a DOS path's components.
constexpr std::string_view kSeparators = "\\/";

// The DOS wildcards: no DOS directory has one in its name.
constexpr std::string_view kWildcards = "*?";

// The room for the entries of one read of a directory: what the C
// library's directory streams take.
constexpr size_t kListingBuffer = 32 * 1024;

// Lists a host directory once into a match; 0 or the errno of the failure.
// The entries are taken from the kernel's records as they come, in its
// order, without a directory stream: a folder of many files costs a few
// instructions an entry beside the match's look at it.
int listDirectoryOnce(const std::string& dir, EntryMatch* match) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const std::unique_ptr<char[]> buffer(new char[kListingBuffer]);
  int err = 0;
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer.get(), kListingBuffer);
    if (n <= 0) {
      if (n < 0) err = errno;
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
      match->consider(entry->d_name);
      at += entry->d_reclen;
    }
  }
  ::close(fd);
  return err;
}

// Lists a host directory into a fresh match of the component; a listing
// that a signal interrupted is made again from the start, unless a break or
// a termination is wanted.
int listDirectory(RunLoop& loop, const std::string& dir, const std::string& component,
                  std::optional<EntryMatch>* match) {
  for (;;) {
    match->emplace(component);
    const int err = listDirectoryOnce(dir, &**match);
    errno = err;
    if (err == 0 || !retryAfterInterrupt(loop)) return err;
  }
}

std::string joinHost(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// A path that ends in a separator names no file: access is refused when
// what it ends in is a directory, and the path is not found when that is a
// file (or anything else that is no directory).
DosFault noFileNamed(RunLoop& loop, const std::string& dir) {
  struct stat st;
  if (retryInterrupted(loop, [&] { return ::stat(dir.c_str(), &st); }) == 0 && S_ISDIR(st.st_mode))
    return DosFault::accessDenied();
  return DosFault::pathNotFound();
}

// The host path of dir's entry of exactly this name, if dir holds one and
// keeps case apart for it: a folder that folds case finds the same file
// under the name with every letter's case turned. The name with turned case
// naming the same file by another link also leaves the choice to the listing.
std::optional<std::string> exactEntry(RunLoop& loop, const std::string& dir, const std::string& name) {
  struct stat exact;
  std::string exactPath = joinHost(dir, name);
  if (retryInterrupted(loop, [&] { return ::stat(exactPath.c_str(), &exact); }) != 0) return std::nullopt;
  struct stat turned;
  std::string turnedPath = exactPath;
  turnedPath.replace(turnedPath.size() - name.size(), name.size(), otherCase(name));
  if (retryInterrupted(loop, [&] { return ::stat(turnedPath.c_str(), &turned); }) != 0) return exactPath;
  if (exact.st_dev != turned.st_dev || exact.st_ino != turned.st_ino) return exactPath;
  return std::nullopt;
}

}  // namespace

// A DOS path split into its drive and components.
DosPaths::Split DosPaths::split(const std::string& path) {
  Split out;
  std::string_view rest(path);
  if (rest.size() >= 2 && rest[1] == ':') {
    out.drive = ascii::toUpper(rest[0]) - 'A';
    rest.remove_prefix(2);
  }
  std::vector<std::string> parts;
  for (size_t end; (end = rest.find_first_of(kSeparators)) != std::string_view::npos; rest.remove_prefix(end + 1))
    parts.emplace_back(rest.substr(0, end));
  parts.emplace_back(rest);
  // A leading separator gives an empty first part: the path starts at the root,
  // as does one without it (the current directory of every drive is the root).
  if (parts.size() > 1 && parts.front().empty()) parts.erase(parts.begin());
  out.last = std::move(parts.back());
  parts.pop_back();
  for (const std::string& part : parts)
    if (part.empty()) out.emptyInner = true;
  out.dirs = std::move(parts);
  return out;
}

bool DirectoryStamp::operator==(const DirectoryStamp& other) const {
  const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  return device == other.device && inode == other.inode && same(modified, other.modified) &&
         same(changed, other.changed);
}

std::optional<DirectoryStamp> stampDirectory(RunLoop& loop, const std::string& dir) {
  struct stat st;
  if (retryInterrupted(loop, [&] { return ::stat(dir.c_str(), &st); }) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return DirectoryStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

std::string PathLookup::newEntryPath() const { return joinHost(directory, cp437NameToUtf8(last)); }

DosPaths::DosPaths(RunLoop& loop) : loop_(loop) {
  char* cwd = ::getcwd(nullptr, 0);
  driveC_ = cwd ? cwd : ".";
  std::free(cwd);
}

DosFault DosPaths::driveRoot(uint8_t drive, std::string* root) const {
  if (drive > kDriveCount) return DosFault::invalidDrive();
  int index = drive == 0 ? kDriveC : drive - 1;
  return driveIndexRoot(index, root);
}

// Drive index (0 for A) to its host directory. The environment is read at
// each call, so a drive comes and goes with its variable.
DosFault DosPaths::driveIndexRoot(int index, std::string* root) const {
  if (index < 0 || index >= kDriveCount) return DosFault::invalidDrive();
  if (index == kDriveC) {
    *root = driveC_;
    return {};
  }
  std::string variable = "ZOLF_DRIVE_";
  variable.push_back(static_cast<char>('A' + index));
  const char* value = std::getenv(variable.c_str());
  if (!value) return DosFault::invalidDrive();
  struct stat st;
  if (retryInterrupted(loop_, [&] { return ::stat(value, &st); }) != 0 || !S_ISDIR(st.st_mode))
    return criticalFault(criterr::kNotReady, true);
  *root = value;
  return {};
}

DosFault DosPaths::lookUp(const std::string& path, PathLookup* found) const {
  const Split parts = split(path);
  *found = PathLookup{};
  found->last = parts.last;
  if (!parts.last.empty()) {
    found->device = namedDevice(parts.last);
    if (found->device) return {};
  }
  if (DosFault fault = resolveDirectory(parts, &found->directory); fault.failed()) return fault;
  if (parts.last.empty()) return noFileNamed(loop_, found->directory);
  return findEntry(found->directory, parts.last, &found->hostPath);
}

// Walks the directory components of a path to a host directory.
DosFault DosPaths::resolveDirectory(const Split& parts, std::string* dir) const {
  if (DosFault fault = driveIndexRoot(parts.drive, dir); fault.failed()) {
    // An open or create names a missing drive as a path that is not there.
    if (fault.error == doserr::kInvalidDrive) return DosFault::pathNotFound();
    return fault;
  }
  if (parts.emptyInner) return DosFault::pathNotFound();
  for (const std::string& component : parts.dirs) {
    // A directory component with a wildcard reaches no directory, not even
    // a host folder of that very name, which is no DOS name.
    if (component.find_first_of(kWildcards) != std::string::npos) return DosFault::pathNotFound();
    std::optional<std::string> next;
    if (DosFault fault = findEntry(*dir, component, &next); fault.failed()) return fault;
    if (!next) return DosFault::pathNotFound();
    *dir = *next;
  }
  return {};
}

// The host path of the entry of dir that a component reaches, if any. An
// entry of exactly the typed name is reached before every other, so where
// that settles the match one look at that name does, whatever the size of
// the folder; else the folder is listed. A directory that cannot be listed
// but can be searched still gives the entry of exactly the typed name.
DosFault DosPaths::findEntry(const std::string& dir, const std::string& component,
                             std::optional<std::string>* found) const {
  found->reset();
  if (exactNameSettles(component)) {
    if (std::optional<std::string> exact = exactEntry(loop_, dir, component)) {
      *found = std::move(exact);
      return {};
    }
  }
  std::optional<EntryMatch> match;
  if (int err = listDirectory(loop_, dir, component, &match)) {
    std::string typed = joinHost(dir, cp437NameToUtf8(component));
    struct stat st;
    if (err == EACCES && retryInterrupted(loop_, [&] { return ::stat(typed.c_str(), &st); }) == 0) {
      *found = typed;
      return {};
    }
    return faultForErrno(err, FaultSite::kDirectory, false);
  }
  if (const auto& name = match->reached()) *found = joinHost(dir, *name);
  return {};
}

}  // namespace zolf::host
