#pragma once
/// Changes made to the display under the program: the window took a new size
/// (SIGWINCH), or the process was stopped and continued (the shell wrote on
/// the terminal meanwhile). Each is counted in the run's attention
/// (noteDisplayChange and displayChanges, attention.h); whoever follows the
/// display keeps the count it last saw. Noting a change wakes the run loop.

#include "ports/attention.h"

namespace zolf::host {

/// Installs the handler of the window-size signal.
void installWindowChangeSignal();

}  // namespace zolf::host
