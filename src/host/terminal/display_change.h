#pragma once
/// Changes made to the display under the program: the window took a new size
/// (SIGWINCH), or the process was stopped and continued (the shell wrote on
/// the terminal meanwhile). Each is counted; whoever follows the display keeps
/// the count it last saw. Noting a change wakes a waiting keyboard.

namespace zolf::host {

/// Installs the handler of the window-size signal.
void installWindowChangeSignal();

/// Counts a change and wakes a waiting keyboard. Async-signal-safe.
void noteDisplayChange();

/// The number of changes noted so far.
unsigned displayChanges();

}  // namespace zolf::host
