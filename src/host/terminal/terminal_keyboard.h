#pragma once
/// The PC keyboard read from a terminal in raw mode. Whatever the terminal
/// has is read without blocking, decoded into keys (key_decoder.h), passed
/// through the operator keys (operator_keys.h) and queued in the type-ahead;
/// keys that arrive together land in it together. A lone Esc becomes the Esc
/// key once no further byte has come within the escape wait. Waiting blocks
/// in poll(), never spinning; it also ends once for each change of the
/// display (display_change.h), so that the editor can draw its line again.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/ascii.h"
#include "host/keyboard_watch.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/keyboard.h"
#include "host/terminal/operator_keys.h"
#include "host/terminal/scan_codes.h"

namespace zolf::host {

class TerminalKeyboard final : public Keyboard, public KeyboardWatch {
 public:
  /// Ctrl+Z as the terminal sends it.
  static constexpr KeyCode kSuspendKey{ascii::ctrl('Z'), 0};
  static constexpr KeyCode kLfKey{ascii::kLf, 0};
  static constexpr KeyCode kEnterKey{ascii::kCr, scan::kEnter};

  struct Options {
    int fd = -1;                ///< the terminal (or, in tests, a pipe)
    uint8_t eraseByte = 0x7F;   ///< the terminal's erase character
    bool utf8 = true;           ///< typed characters come as UTF-8
    int escapeWaitMs = 100;     ///< how long a lone Esc waits for a sequence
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
  };

  /// typedAhead holds bytes read before the keyboard existed: keys typed
  /// before the run watched them, Ctrl+C among them a key for the line
  /// editor. lateReport says that a cursor position report may still arrive
  /// and is to be dropped.
  TerminalKeyboard(Options options, std::string typedAhead, bool lateReport);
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
  void pumpForBreak() override { pump(false); }
  bool breakNoted() const override { return operatorKeys_.breakNoted(); }
  void dropOperatorKeys() override { (void)takeOperatorEvents(false); }

  /// Reads the terminal until the answer to a cursor position query comes
  /// or waitMs pass; every other key read meanwhile goes into the type-ahead.
  /// An answer that comes later is dropped.
  bool awaitCursorReport(int waitMs, int* row, int* column);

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

  Options options_;
  KeyDecoder decoder_;
  OperatorKeys operatorKeys_;
  std::deque<KeyCode> typeAhead_;
  std::deque<std::string> typeAheadBytes_;  // the bytes each key came as
  bool editorReading_ = false;
  int lateReports_ = 0;  // answers to queries that are still to come
  bool awaitingReport_ = false;
  bool reportTaken_ = false;
  int reportRow_ = 0;
  int reportColumn_ = 0;
  unsigned seenDisplayChanges_ = 0;
  bool hungUp_ = false;
  int64_t lastByteAt_ = 0;
  bool watched_ = false;
};

}  // namespace zolf::host
