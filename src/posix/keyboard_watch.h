#pragma once
/// The keyboard watched while the program waits elsewhere (a file, a device,
/// a printer command), so that the break key ends the wait: the terminal it
/// reads raises the keys' signal when keys arrive, and breakWanted()
/// (attention.h) then reads them.

namespace zolf::host {

/// The keyboard as the waits see it: interruptKeyRead() says whether the
/// break key was read and not yet taken, after reading, when readFirst, what
/// the terminal has without blocking (keys go into the type-ahead, the
/// operator keys are noted); dropOperatorKeys() drops the operator keys
/// noted (the run took its break).
class KeyboardWatch {
 public:
  virtual bool interruptKeyRead(bool readFirst) = 0;
  virtual void dropOperatorKeys() = 0;

 protected:
  ~KeyboardWatch() = default;
};

/// Watches the keyboard that reads terminalFd: keys arriving there raise
/// the keys' signal (on a new open file description of the terminal, so
/// the shell's is left alone). nullptr stops the watch.
void watchKeyboard(int terminalFd, KeyboardWatch* watch);
/// The terminal the watched keyboard reads when its keys raise no signal
/// (no new open file description could be made, as on a terminal
/// closed to the user who runs the program), else -1: a wait that looks at
/// the keyboard watches it for keys itself, and notes them with
/// noteKeysArrived() (attention.h).
int keyboardWithoutSignal();
/// The terminal the watched keyboard reads, for the run loop to see it hang
/// up in every wait; -1 without a keyboard, or once its going away is noted.
int terminalToWatchForHangUp();
/// Whether fd is the terminal the keyboard reads (or the controlling
/// terminal): reading it must not pump the keyboard.
bool isKeyboardTerminal(int fd);
/// Drops the operator keys the watched keyboard has noted: the run took its
/// break (takeBreak, attention.h).
void dropWatchedOperatorKeys();

}  // namespace zolf::host
