#pragma once
/// A new open file description of what a descriptor handed to the run is
/// open on, so that the run may set its own flags (O_NONBLOCK, O_ASYNC) without
/// changing those of the open file description it shares with others. It is opened
/// again by the descriptor's name in /proc, and kept only when it is the very
/// object the descriptor reaches, with no more access than the descriptor
/// was given: a pipe the descriptor may only read is never opened for
/// writing, and the master side of a pseudo-terminal, whose open makes a new
/// terminal, is never opened again.

namespace zolf::host {

/// A new open file description of the pipe, FIFO or terminal fd is open on, opened
/// with flags (an access mode O_RDONLY or O_WRONLY, and the flags of its
/// own), or -1 (errno unchanged) where that would reach more than fd
/// reaches: fd not open for that access, a new object (another device or
/// inode, another terminal behind the same device name), or no open.
int openOwnDescription(int fd, int flags);

}  // namespace zolf::host
