#pragma once
/// How the run tells its operator of the exit path by which it ends: the report
/// of an error and the message of a break. The dialogue shows both through
/// direct console output (onConsole). A run that asks nothing writes the
/// report as one line on standard error, as a Unix tool does, and shows no
/// break: the process ends by the interrupt signal instead
/// (onStandardError). One class with the two forms, chosen where the run is
/// wired, so that telling the end makes no call that a sanitized build
/// would first check then, when a run short of file handles has none left
/// for the check.

#include <cstdint>

#include "console/console.h"
#include "ports/dos.h"

namespace zolf {

class Notices {
 public:
  static Notices onConsole(console::Console& console) { return Notices(&console, nullptr); }
  static Notices onStandardError(host::Dos& dos) { return Notices(nullptr, &dos); }

  /// The report of code, raised from the call at offset: the report's
  /// bytes on the console, or "zolf: ", its text and an LF on standard
  /// error.
  void report(uint16_t code, uint16_t offset);
  /// Shows the break's message; false when it did not reach the operator,
  /// or is not shown at all, and the process is then to end by the
  /// interrupt signal.
  bool showBreak();

 private:
  Notices(console::Console* console, host::Dos* standardError) : console_(console), standardError_(standardError) {}
  void writeStandardError(uint16_t code, uint16_t offset);

  console::Console* console_;  ///< the dialogue's console, or nullptr
  host::Dos* standardError_;   ///< the file services that write standard error, or nullptr
};

}  // namespace zolf
