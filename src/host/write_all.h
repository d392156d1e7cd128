#pragma once
/// Writing every byte of a buffer to a descriptor: the one write loop of the
/// host's own output (the terminal's bytes, its restore sequences, a report
/// on standard output), for output that is not a DOS transfer.

#include <cstddef>

namespace zolf::host {

/// Writes all `size` bytes to fd: goes on after a short write and after one
/// that a signal interrupted, and waits for room while a descriptor that does
/// not block is full. Stops at the first other failure (or a write of
/// nothing). Once termination is asked for it waits for nothing: what the
/// descriptor takes now goes, the rest is dropped. Async-signal-safe. Gives
/// whether every byte was written.
bool writeAll(int fd, const void* bytes, size_t size);

}  // namespace zolf::host
