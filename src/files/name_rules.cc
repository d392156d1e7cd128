#include "files/name_rules.h"

#include <vector>

#include "files/dos_errors.h"
#include "ports/ascii.h"
#include "ports/eight_dot_three.h"
#include "shared/run_error.h"

namespace zolf::files {
namespace {

/// The byte before 'A': a drive letter less this is the drive's number (A: is 1).
constexpr char kBeforeDriveA = 0x40;

using host::isSeparator;
using host::shortenComponent;

struct Item {
  char separator;  // '\\' or '/', or 0 for a first component with none
  std::string component;
};

/// A component as typed, with the separator that stands before it.
struct Typed {
  char separator;
  std::string_view component;
};

struct Drive {
  std::string prefix;  // "X:"
  uint8_t number;      // A: is 1
};

/// The drive that the name names (its "X:" taken off the name), or the
/// current drive; error 68 when there is no such drive.
Drive takeDrive(std::string_view* name, host::Dos& dos) {
  Drive drive;
  if (name->size() >= 2 && (*name)[1] == ':') {
    const char letter = ascii::toUpper((*name)[0]);
    drive.prefix = {letter, ':'};
    drive.number = static_cast<uint8_t>(letter - kBeforeDriveA);
    name->remove_prefix(2);
  } else {
    const uint8_t current = dos.currentDrive();
    drive.prefix = {static_cast<char>('A' + current), ':'};
    drive.number = static_cast<uint8_t>(current + 1);
  }
  if (drive.number == 0) raiseRunError(err::kDeviceUnavailable);
  if (dos.diskFreeSpace(drive.number) != host::doserr::kNone)
    raiseForFault(dos.lastFault(), err::kDeviceUnavailable);
  return drive;
}

/// The components the path begins with. A name that does not begin at the
/// root continues the drive's current directory, and its first component
/// stands after a backslash; a name that does has its separator taken off,
/// and its first component stands after that one.
std::vector<Item> startingItems(std::string_view* name, uint8_t drive, host::Dos& dos, char* separator) {
  std::vector<Item> items;
  if (!name->empty() && isSeparator(static_cast<unsigned char>((*name)[0]))) {
    *separator = (*name)[0];
    name->remove_prefix(1);
    return items;
  }
  std::string directory;
  if (dos.currentDirectory(drive, &directory) != host::doserr::kNone) raiseRunError(err::kDeviceUnavailable);
  size_t start = 0;
  while (start < directory.size()) {
    size_t end = directory.find('\\', start);
    if (end == std::string::npos) end = directory.size();
    items.push_back({'\\', directory.substr(start, end - start)});
    start = end + 1;
  }
  *separator = '\\';
  return items;
}

/// The typed components of the rest of the name, the first of them after
/// the given separator; an empty name is one empty component.
std::vector<Typed> typedComponents(std::string_view name, char separator) {
  std::vector<Typed> typed;
  for (size_t start = 0, i = 0;; ++i) {
    if (i == name.size() || isSeparator(static_cast<unsigned char>(name[i]))) {
      typed.push_back({separator, name.substr(start, i - start)});
      if (i == name.size()) break;
      separator = name[i];
      start = i + 1;
    }
  }
  return typed;
}

/// Places the typed components after the items, each shortened by the 8.3
/// rule, "." and ".." taken as they come; gives the separator that a dot
/// component at the end leaves behind, or 0.
///
/// The path is checked for length as it grows, byte by byte: a dot
/// component counts while it stands in the path, before it is removed, and
/// a later ".." does not undo an overlong path. A path that ends in a dot
/// component keeps the separator that stood before the component removed,
/// so it ends in a separator like one typed so.
char placeComponents(const std::vector<Typed>& typed, size_t prefixLength, std::vector<Item>* items) {
  size_t length = prefixLength;
  for (const Item& item : *items) length += 1 + item.component.size();
  auto grow = [&length](size_t bytes) {
    if (length + bytes > kMaxPathLength) raiseRunError(err::kBadFileName);
  };
  char trailing = 0;  // the separator left at the end by a removed dot component
  for (const auto& [separator, component] : typed) {
    if (component == "." || component == "..") {
      grow(1 + component.size());
      trailing = separator;
      if (component == "..") {
        if (items->empty()) raiseRunError(err::kBadFileName);
        trailing = items->back().separator;
        length -= 1 + items->back().component.size();
        items->pop_back();
      }
      continue;
    }
    trailing = 0;
    if (!component.empty() && component[0] == '.') raiseRunError(err::kBadFileName);
    auto shortened = shortenComponent(component);
    if (!shortened) raiseRunError(err::kBadFileName);
    // The dot of an empty extension stands in the path as it is built and
    // counts towards its length, though the name is the same without it.
    const size_t standing = 1 + shortened->size() + (!component.empty() && component.back() == '.');
    grow(standing);
    length += standing;
    items->push_back({separator, *shortened});
  }
  return trailing;
}

/// The full path of the drive and the items, in typed case and in upper case.
/// Every separator clears the wildcard flag: it is set only by a wildcard in
/// the last component typed. A name that ends in a dot component ends in a
/// separator, which names no file, whatever stands before it.
FullPath joinPath(const std::string& prefix, const std::vector<Item>& items, char trailing, bool wildcard) {
  FullPath path;
  path.typed = prefix;
  for (const Item& item : items) {
    if (item.separator) path.typed.push_back(item.separator);
    path.typed += item.component;
  }
  if (items.empty())
    path.typed.push_back(trailing ? trailing : '\\');
  else if (trailing)
    path.typed.push_back(trailing);
  path.wildcard = wildcard;
  path.dos = path.typed;
  for (char& c : path.dos) c = ascii::toUpper(c);
  return path;
}

}  // namespace

FullPath buildFullPath(std::string_view name, host::Dos& dos) {
  const Drive drive = takeDrive(&name, dos);
  char separator;
  std::vector<Item> items = startingItems(&name, drive.number, dos, &separator);
  const std::vector<Typed> typed = typedComponents(name, separator);
  const char trailing = placeComponents(typed, drive.prefix.size(), &items);
  const bool wildcard = typed.back().component.find_first_of("*?") != std::string_view::npos;
  return joinPath(drive.prefix, items, trailing, wildcard);
}

}  // namespace zolf::files
