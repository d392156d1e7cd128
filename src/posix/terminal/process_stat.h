#pragma once
/// The numbers of a process that its /proc stat file gives after its name:
/// the parent, the process group and the session (what the suspend key asks
/// to tell whether a job-control shell is there to come back to).

#include <sys/types.h>

#include <string_view>

namespace zolf::host {

struct ProcessIds {
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
};

/// Reads them from the text of a stat file: the process number, its name in
/// parentheses (which may hold any byte, parentheses and blanks too, so the
/// last ')' ends it), the state (one character), then the three numbers,
/// blank-separated. False when the text is not of that form or a number
/// does not fit.
bool parseProcessStat(std::string_view text, ProcessIds* ids);

/// The same from /proc/WHO/stat (WHO a process number, or "self"); false
/// when it cannot be read.
bool readProcessIds(std::string_view who, ProcessIds* ids);

}  // namespace zolf::host
