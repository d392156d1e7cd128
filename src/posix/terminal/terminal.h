#pragma once
/// The controlling terminal as the PC's screen and keyboard: standard output
/// when it is a terminal, else /dev/tty when standard input is one. With both
/// standard streams redirected no terminal is touched and the null screen and
/// keyboard stand in.

#include <memory>

#include "ports/keyboard.h"
#include "ports/run_loop.h"
#include "ports/screen.h"

namespace zolf::host {

class TerminalDevice;

/// Lets the terminal go as its device ends: put back if it is not yet, and
/// out of reach of the restores.
struct LetGoOfDevice {
  void operator()(TerminalDevice* device) const;
};

struct Terminal {
  /// The one owner of the terminal's bytes (terminal_device.h), which the
  /// screen and the keyboard use: made first, so it ends last.
  std::unique_ptr<TerminalDevice, LetGoOfDevice> device;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<Keyboard> keyboard;
};

/// Opens the terminal for the run (raw mode, size, cursor position) or gives
/// the null pair. stdinIsTerminal and stdoutIsTerminal come from the
/// redirection test.
Terminal openTerminal(RunLoop& loop, bool stdinIsTerminal, bool stdoutIsTerminal);

}  // namespace zolf::host
