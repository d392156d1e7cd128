#pragma once
/// The PC keyboard read from a terminal in raw mode. Whatever the terminal
/// has is read without blocking, decoded into keys (key_decoder.h), passed
/// through the operator keys (operator_keys.h) and queued in the type-ahead;
/// keys that arrive together land in it together. A lone Esc becomes the Esc
/// key once no further byte has come within the escape wait. Waiting is the
/// run loop's (run_loop.h), never spinning; it also ends once for each change
/// of the display (display_change.h), so that the editor can draw its line
/// again. The statement checks' look for the operator keys may be made less
/// often than they are asked (Options::operatorLookMs).

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ports/ascii.h"
#include "ports/run_loop.h"
#include "posix/terminal/key_decoder.h"
#include "ports/keyboard.h"
#include "posix/terminal/operator_keys.h"
#include "ports/scan_codes.h"
#include "posix/terminal_device.h"

namespace zolf::host {

/// What of the bytes typed goes back into the terminal's input queue at the
/// end: every byte but those of notHandedBack, in their order; when they are
/// more than the room left in the queue, whole lines only (up to the last CR
/// or LF that fits), so that no command arrives cut.
std::string handedBack(const std::string& typed, const std::string& notHandedBack, size_t room);

class TerminalKeyboard final : public Keyboard, public KeyboardWatch {
 public:
  /// Ctrl+Z as the terminal sends it.
  static constexpr KeyCode kSuspendKey{ascii::ctrl('Z'), 0};
  static constexpr KeyCode kLfKey{ascii::kLf, 0};
  static constexpr KeyCode kEnterKey{ascii::kCr, scan::kEnter};

  struct Options {
    /// The terminal (in tests, over a pipe); it outlives the keyboard.
    TerminalDevice* device = nullptr;
    uint8_t eraseByte = 0x7F;   ///< the terminal's erase character
    bool utf8 = true;           ///< typed characters come as UTF-8
    int escapeWaitMs = 100;     ///< how long a lone Esc waits for a sequence
    /// How often the statement checks (takeOperatorEvents(false)) look at
    /// the terminal at most, in milliseconds; 0: at every one. A look is a
    /// system call, and a run of short statements makes thousands a second.
    int operatorLookMs = 0;
    /// Monotonic milliseconds; steady_clock when empty.
    std::function<int64_t()> clock;
    /// Called when the terminal is gone (end of input or an error reading
    /// it); when empty the keyboard just stops reading.
    std::function<void()> onHangUp;
    /// Whether Ctrl+Z is to suspend the program as the terminal's suspend
    /// key does (asked at each Ctrl+Z: the process group is under job
    /// control); when empty, or when it says no, Ctrl+Z is the key 1Ah.
    std::function<bool()> suspendsOnCtrlZ;
    /// Stops the program as the suspend key does; raise(SIGTSTP) when empty.
    std::function<void()> suspend;
    /// LF is Enter, as on a terminal whose Enter sends LF (a dumb terminal,
    /// an editor's shell buffer).
    bool lfIsEnter = false;
    /// The bytes that are never handed back at the end: the terminal's
    /// characters that signal, stop or flow-control a process, end the
    /// input or quote the next byte, in the settings the terminal goes back to.
    std::string notHandedBack;
  };

  /// How long after its query the terminal's answer is still looked for:
  /// one that comes later than the wait for it is dropped all the same.
  static constexpr int kAnswerOwedMs = 3000;
  /// The longest the end of the run waits for an answer still owed.
  static constexpr int kLastAnswerWaitMs = 1000;
  /// What a terminal's input queue holds at most (the kernel's line
  /// discipline keeps one byte of its 4,096 free).
  static constexpr size_t kInputQueueHolds = 4095;

  /// typedAhead holds bytes read before the keyboard existed: keys typed
  /// before the run watched them, Ctrl+C among them a key for the line
  /// editor. answerOwed says that the query made at start went unanswered
  /// within its wait, so its answer may still come.
  TerminalKeyboard(Options options, std::string typedAhead, bool answerOwed);
  ~TerminalKeyboard() override;

  /// Watches the terminal for keys while the program waits elsewhere (a
  /// file, a device, a printer command), so that the break key ends the wait.
  void watch();

  bool present() const override { return true; }
  bool keyWaiting() override;
  KeyCode readKey() override;
  void waitForInput() override;
  void waitForNewInput() override;
  void discardTypeAhead() override;
  void giveBackTypeAhead() override;
  OperatorEvents takeOperatorEvents(bool breakKeyIsAKey) override;
  bool monitorPaused() const override { return operatorKeys_.monitorPaused(); }
  void setMonitorPaused(bool paused) override { operatorKeys_.setMonitorPaused(paused); }
  void setEditorReading(bool reading) override { editorReading_ = reading; }

  // KeyboardWatch
  bool interruptKeyRead(bool readFirst) override {
    if (readFirst) (void)pump(false);
    return operatorKeys_.noted().breakKey;
  }
  void dropOperatorKeys() override {
    pump(false);
    (void)operatorKeys_.take();
  }

  /// Reads the terminal until the answer to a cursor position query comes
  /// or waitMs pass; every other key read meanwhile goes into the type-ahead.
  /// An answer that comes later is dropped, as is every answer that nothing
  /// waits for: a cursor position report is never a key.
  bool awaitCursorReport(int waitMs, int* row, int* column);

  // Keyboard
  void awaitOwedAnswer() override;

 private:
  int64_t now() const;
  /// Reads all the bytes that are there and decodes them; true when there
  /// were any.
  bool pump(bool keyReaderWaiting);
  void decode(const std::string& bytes, bool keyReaderWaiting);
  void queue(const std::vector<DecodedKey>& keys, bool keyReaderWaiting);
  /// Blocks until something to take is there; keys in the type-ahead count
  /// only when typeAheadCounts.
  void wait(bool typeAheadCounts);
  /// Waits until the terminal has bytes, until deadline (on the keyboard's
  /// clock); false when it passed or a termination request came first.
  bool awaitBytesUntil(int64_t deadline);

  Options options_;
  KeyDecoder decoder_;
  OperatorKeys operatorKeys_;
  std::deque<KeyCode> typeAhead_;
  std::deque<std::string> typeAheadBytes_;  // the bytes each key came as
  bool editorReading_ = false;
  int64_t owedUntil_ = 0;  // an answer is still to come until then; 0: none
  bool awaitingReport_ = false;
  bool reportTaken_ = false;
  int reportRow_ = 0;
  int reportColumn_ = 0;
  unsigned seenDisplayChanges_ = 0;
  bool hungUp_ = false;
  int64_t lastByteAt_ = 0;
  bool operatorLooked_ = false;
  int64_t operatorLookAt_ = 0;  // the statement checks' last look at the terminal
  bool watched_ = false;
};

}  // namespace zolf::host
