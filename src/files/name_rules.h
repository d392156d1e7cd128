#pragma once
/// The rules that turn a typed name into the full DOS path of a file: drive,
/// current directory, components checked and shortened to 8 bytes with an
/// extension of 3, all upper case, at most 129 bytes.

#include <string>
#include <string_view>

#include "ports/dos.h"

namespace zolf::files {

constexpr size_t kMaxPathLength = 129;

struct FullPath {
  std::string dos;    ///< the full path in upper case, as the channel keeps it
  std::string typed;  ///< the same path in the case the operator typed it
  bool wildcard = false;  ///< '*' or '?' stands in the last component
};

/// Builds the full path of a name of at least one byte that is not a device
/// name; raises error 64 "Bad file name" or 68 "Device unavailable" (or the
/// error of a critical error met while asking for the drive).
FullPath buildFullPath(std::string_view name, host::Dos& dos);

}  // namespace zolf::files
