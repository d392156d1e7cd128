#include "files/name_rules.h"

#include <vector>

#include "files/dos_errors.h"
#include "host/ascii.h"
#include "runtime/run_error.h"

namespace zolf::files {
namespace {

bool isSeparator(unsigned char b) { return b == '\\' || b == '/'; }

bool isBadByte(unsigned char b) {
  static constexpr std::string_view kBad = "\"+,:;<=>[]|";
  return ascii::isControl(b) || kBad.find(static_cast<char>(b)) != std::string_view::npos;
}

/// One component after the 8.3 shortening, in typed case; nothing when a
/// rule refuses it. Dot components are the caller's.
std::optional<std::string> shortenComponent(std::string_view component) {
  std::string out;
  int base = 0;
  int extension = -1;  // -1: no extension begun
  for (unsigned char b : component) {
    if (isBadByte(b) || isSeparator(b)) return std::nullopt;
    if (b == '.') {
      if (extension >= 0) return std::nullopt;
      extension = 0;
      out.push_back('.');
      continue;
    }
    if (extension < 0 && base == 8) {
      extension = 0;
      out.push_back('.');
    }
    if (extension >= 0) {
      if (extension == 3) continue;
      ++extension;
    } else {
      ++base;
    }
    out.push_back(static_cast<char>(b));
  }
  // A dot with nothing after it begins an empty extension: the name is the
  // same without it.
  if (extension == 0) out.pop_back();
  return out;
}

struct Item {
  char separator;  // '\\' or '/', or 0 for a first component with none
  std::string component;
};

}  // namespace

std::optional<std::string> dosComponent(const std::string& name) {
  if (name.empty() || name[0] == '.') return std::nullopt;
  return shortenComponent(name);
}

FullPath buildFullPath(std::string_view name, host::Dos& dos) {
  std::string prefix;
  uint8_t drive;
  if (name.size() >= 2 && name[1] == ':') {
    const char letter = ascii::toUpper(name[0]);
    prefix = {letter, ':'};
    drive = static_cast<uint8_t>(letter - 0x40);
    name.remove_prefix(2);
  } else {
    const uint8_t current = dos.currentDrive();
    prefix = {static_cast<char>('A' + current), ':'};
    drive = static_cast<uint8_t>(current + 1);
  }
  if (drive == 0) raiseRunError(err::kDeviceUnavailable);
  if (dos.diskFreeSpace(drive) != host::doserr::kNone) raiseForFault(dos.lastFault(), err::kDeviceUnavailable);

  // The components, each with the separator that stands before it. A name
  // that does not begin at the root continues the drive's current directory.
  std::vector<Item> items;
  char separator;
  if (name.empty() || !isSeparator(static_cast<unsigned char>(name[0]))) {
    std::string directory;
    if (dos.currentDirectory(drive, &directory) != host::doserr::kNone) raiseRunError(err::kDeviceUnavailable);
    size_t start = 0;
    while (start < directory.size()) {
      size_t end = directory.find('\\', start);
      if (end == std::string::npos) end = directory.size();
      items.push_back({'\\', directory.substr(start, end - start)});
      start = end + 1;
    }
    separator = '\\';
  } else {
    separator = name[0];
    name.remove_prefix(1);
  }
  std::vector<std::string_view> typed;
  std::vector<char> separators;
  for (size_t start = 0, i = 0;; ++i) {
    if (i == name.size() || isSeparator(static_cast<unsigned char>(name[i]))) {
      typed.push_back(name.substr(start, i - start));
      separators.push_back(separator);
      if (i == name.size()) break;
      separator = name[i];
      start = i + 1;
    }
  }

  // The path is checked for length as it grows, byte by byte: a dot
  // component counts while it stands in the path, before it is removed, and
  // a later ".." does not undo an overlong path. A path that ends in a dot
  // component keeps the separator that stood before the component removed,
  // so it ends in a separator like one typed so.
  size_t length = prefix.size();
  for (const Item& item : items) length += 1 + item.component.size();
  auto grow = [&length](size_t bytes) {
    if (length + bytes > kMaxPathLength) raiseRunError(err::kBadFileName);
  };
  char trailing = 0;  // the separator left at the end by a removed dot component
  FullPath path;
  for (size_t i = 0; i < typed.size(); ++i) {
    const std::string_view component = typed[i];
    if (component == "." || component == "..") {
      grow(1 + component.size());
      trailing = separators[i];
      if (component == "..") {
        if (items.empty()) raiseRunError(err::kBadFileName);
        trailing = items.back().separator;
        length -= 1 + items.back().component.size();
        items.pop_back();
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
    items.push_back({separators[i], *shortened});
  }

  path.typed = prefix;
  for (const Item& item : items) {
    if (item.separator) path.typed.push_back(item.separator);
    path.typed += item.component;
  }
  if (items.empty())
    path.typed.push_back(trailing ? trailing : '\\');
  else if (trailing)
    path.typed.push_back(trailing);
  // Every separator clears the flag: it is set only by a wildcard in the
  // last component typed. A name that ends in a dot component ends in a
  // separator, which names no file, whatever stands before it.
  path.wildcard = typed.back().find_first_of("*?") != std::string_view::npos;
  path.dos = path.typed;
  for (char& c : path.dos) c = ascii::toUpper(c);
  return path;
}

}  // namespace zolf::files
