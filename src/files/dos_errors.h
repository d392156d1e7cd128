#pragma once
/// How DOS failures become run-time errors: the critical-error table, and the
/// errors of a failed open, create, read, write or close.

#include <cstdint>

#include "ports/dos.h"

namespace zolf::files {

/// The error of a critical error (fault.critical >= 0), by the critical-error
/// table; a write-protected disk resets the disk buffers first.
uint16_t criticalErrorCode(const host::DosFault& fault, host::Dos* dos);

/// Raises the critical error's code if the fault holds one, else otherwise.
[[noreturn]] void raiseForFault(const host::DosFault& fault, uint16_t otherwise, host::Dos* dos = nullptr);

/// 70 for a sharing or lock violation, else 75: a refused disk-file access.
uint16_t accessDeniedCode(const host::DosFault& fault);

/// Whether the extended error is a sharing or lock violation.
bool isSharingOrLock(const host::DosFault& fault);

}  // namespace zolf::files
