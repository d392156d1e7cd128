#pragma once
/// The file services of dos.h over POSIX: drives over host directories, DOS
/// paths resolved component by component against host directory entries, and
/// every host fault mapped onto DOS error codes, extended errors and critical
/// errors.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/dos/dos.h"

namespace zolf::host {

/// The DOS name component that the file-name rules build from a host entry's
/// name (already turned into code page 437 bytes), or nothing when the rules
/// refuse it. Supplied by the file layer, which owns the rules.
using ComponentRule = std::function<std::optional<std::string>(const std::string& cp437Name)>;

/// Drive C: is the working directory at start; other drives come from the
/// environment variables ZOLF_DRIVE_<letter>. Reads and writes go on after a
/// signal that lets them (the interrupt signal), but once a termination
/// signal has been received (run_signals.h) a read or write on a pipe or
/// device that would have to wait fails at once instead.
std::unique_ptr<Dos> makePosixDos(ComponentRule rule);

}  // namespace zolf::host
