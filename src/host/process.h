#pragma once
/// What the process sets up for itself before the first file service runs.

namespace zolf::host {

/// Ignores SIGPIPE and SIGXFSZ, so that a write to a pipe or FIFO whose
/// reader has gone, or one past the file-size limit, comes back from the
/// write as a failure (EPIPE) or a short write (EFBIG) that the program
/// reports, instead of ending the process without a word.
void prepareProcess();

}  // namespace zolf::host
