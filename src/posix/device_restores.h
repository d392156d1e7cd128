#pragma once
/// What the run changed on its devices, reachable from the exit paths that
/// cannot unwind: a second termination signal, the end by a signal, a
/// fault's handler, the exit. It is reached here, below the folders that make
/// the changes (raw mode of the terminal, serial lines made raw), so that
/// those exit paths put it back without being handed anything. The terminal
/// device is kept from raw mode on, and what it puts back is its own
/// (TerminalDevice::putBack); a serial line is kept from the moment it is
/// made raw until its close puts it back. Every call is async-signal-safe.

#include <termios.h>

#include "posix/terminal_device.h"

namespace zolf::host {

/// Keeps the terminal for the restore: its device (nullptr: let go), which
/// takes the modes to put back and whether the restore sends the escape
/// sequences that undo what the screen set.
void keepTerminalForRestore(TerminalDevice* device, const termios& saved, bool sequences);
/// The device kept, or nullptr.
TerminalDevice* terminalKeptForRestore();
/// The modes the terminal had before raw mode.
const termios& terminalModesBeforeRawMode();

/// What the screen set that a restore undoes.
void noteScrollRegion(bool set);
void noteCursorStyleChanged();

/// Forgets both: the terminal was put back without its sequences.
void forgetScreenMarks();

/// Whether raw mode is in force for the run: a restore puts the terminal
/// back only then. rawModeEnds() gives whether it was in force, and it is
/// not any more.
void noteRawModeInForce();
bool rawModeInForce();
bool rawModeEnds();

/// The kept terminal put back now (TerminalDevice::putBack).
void putTerminalBack();

/// Keeps a serial line made raw with the settings to put back; its close
/// forgets it. False when no more lines can be kept: the line must not stay
/// raw then, since no exit path could put it back.
bool keepLineForRestore(int fd, const termios& saved);
void forgetLineForRestore(int fd);

/// Puts everything kept back at once: the terminal if raw mode is in force,
/// then every serial line still kept. Idempotent.
void restoreDevicesNow();

}  // namespace zolf::host
