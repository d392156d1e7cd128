#pragma once
/// The controlling terminal as the PC's screen and keyboard: standard output
/// when it is a terminal, else /dev/tty when standard input is one. With both
/// standard streams redirected no terminal is touched and the null screen and
/// keyboard stand in.

#include <memory>

#include "host/terminal/keyboard.h"
#include "host/screen.h"

namespace zolf::host {

struct Terminal {
  std::unique_ptr<Screen> screen;
  std::unique_ptr<Keyboard> keyboard;
};

/// Opens the terminal for the run (raw mode, size, cursor position) or gives
/// the null pair. stdinIsTerminal and stdoutIsTerminal come from the
/// redirection test.
Terminal openTerminal(bool stdinIsTerminal, bool stdoutIsTerminal);

}  // namespace zolf::host
