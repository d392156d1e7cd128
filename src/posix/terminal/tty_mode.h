#pragma once
/// Raw mode of the controlling terminal for the whole run, and its restoring
/// on every exit path: the hand-back of the display, process exit, and the
/// faults that end the process (the handlers restore with async-signal-safe
/// calls only, from the saved settings and fixed escape sequences, and then
/// re-raise). A stop signal restores the terminal before stopping; a
/// continue takes raw mode again. There is one terminal per process, so the
/// state is process-wide.

#include <cstdint>
#include <string>

#include "posix/terminal/terminal_control.h"
#include "posix/terminal_device.h"

namespace zolf::host {

/// Saves the settings of the terminal's keys and switches them to raw mode:
/// no echo, no line editing, no signal keys (Ctrl+C, Ctrl+Z, Ctrl+\ arrive
/// as bytes), no flow control, CR not turned into LF, 8-bit bytes. Installs
/// the signal handlers and an exit hook. With restoreSequences a restore
/// sends its escape sequences to the terminal's screen. False when the keys'
/// descriptor has no terminal settings. The device is kept until
/// letGoOfTerminal().
bool enterRawMode(TerminalDevice& device, bool restoreSequences);

/// Takes the bytes that were already waiting when raw mode was set: typed
/// before the program ran, they passed through the terminal's former input
/// mode. Call right after enterRawMode. The translation that mode made is
/// undone (undoInputTranslation), so they read as the keys that were typed.
std::string takeTypedBeforeRawMode();

/// Gives back the bytes a terminal with input flags iflag delivered as the
/// bytes typed: where CR became LF (ICRNL without IGNCR), each LF is a CR
/// again, and with INLCR as well (CR and LF swapped) each CR an LF. Other
/// translations (a stripped eighth bit, a dropped CR) cannot be undone.
void undoInputTranslation(std::string* bytes, unsigned long iflag);

/// The erase character of the saved settings (7Fh when there is none).
uint8_t savedEraseCharacter();

/// The control characters of the saved settings that act on a process or
/// on the input rather than being input: interrupt, quit, suspend, end of
/// file, start, stop and literal next (those that are set). The editing
/// characters (erase, kill, word erase) are not among them.
std::string savedActingCharacters();

/// The mode keeper, as the terminal screen sees it: what it notes goes to
/// the restores (device_restores.h), the stop and continue are this file's.
/// Each screen is handed one by its owner.
class TtyModes final : public TerminalControl {
 public:
  void noteScrollRegion(bool set) override;
  void noteCursorStyleChanged() override;
  bool takeResumed() override;
  void leaveRawMode() override;
};

/// Stops the program's whole process group as the terminal's suspend key
/// does, the terminal given back first (while the group still has it);
/// returns once continued, in raw mode again. A stop that the kernel
/// discards (an orphaned group) returns at once, raw mode kept.
void stopProcessGroup();

/// Puts the terminal back as it was found at once: fixed escape sequences
/// (scroll region, attributes, cursor style, visible cursor) and the saved
/// settings, for exit paths that cannot hand the screen back. Async-signal-
/// safe; does nothing when no terminal was opened or it is already back.
void restoreTerminalNow();

/// The terminal is let go for good (its device is about to end): put back at
/// once if it is not back yet, and no restore reaches it any more.
void letGoOfTerminal();

}  // namespace zolf::host
