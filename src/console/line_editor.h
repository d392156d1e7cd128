#pragma once
/// The console line editor: one line of at most 255 bytes, typed with the
/// editing keys or read byte by byte from redirected standard input. It is
/// fed one key at a time and waits for nothing: whoever reads the answer
/// waits for each key, makes the statement check meanwhile and takes the
/// break the editor asks for. Each key is classified and bound to its action
/// by the tables of edit_keys.h; the action changes the edit state
/// (edit_state.h), and one render step of the line view (line_view.h) draws
/// what changed.
///
/// One edit:
///
///     start(lead)
///     until a feed says otherwise:
///       awaitKey(typingPaused)     before each key: the screen brought up to date
///       (wait; while waiting, followDisplay() after each look)
///       feedKey(key) / feedByte(byte)
///     kLineDone: stop() gives the answer; kBreakAsked: the run's break;
///     the input gave no more: endOfInput()

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/edit_keys.h"
#include "console/edit_state.h"
#include "console/line_view.h"
#include "ports/keyboard.h"

namespace zolf::console {

/// Where an edit stands after a key.
enum class EditProgress : uint8_t {
  kGoOn,        ///< the next key is wanted
  kLineDone,    ///< the line is finished: stop() gives it
  kBreakAsked,  ///< the break key: the line is shown to its end, the run breaks
};

class LineEditor {
 public:
  explicit LineEditor(Console& console);

  /// Starts an edit: an empty line in overwrite mode, shown from where the
  /// cursor stands. lead is what stands before the answer on its line (the
  /// question), which a printing terminal prints again with it.
  void start(std::string_view lead = {});
  /// Before each key is waited for: when typingPaused (no key waits at the
  /// keyboard) the characters gathered so far are placed; the line is kept
  /// in view, the cursor shown at the edit position, and what is gathered
  /// for standard output sent. Redirected input is never typingPaused: its
  /// group is placed only when full or at an editing code.
  void awaitKey(bool typingPaused);
  /// Between looks at the keyboard while no key waits: takes a change of the
  /// display; true when the line was drawn again (and the cursor shown).
  bool followDisplay();
  /// One key read from the keyboard.
  EditProgress feedKey(host::KeyCode key);
  /// One byte of redirected standard input.
  EditProgress feedByte(uint8_t byte);
  /// The input gave no more (its end, or a failed read): the line is
  /// finished at the end of its text and lost; the caller raises the error.
  void endOfInput();
  /// Ends a finished edit: the cursor hidden, the answer given.
  std::string stop();

  const EditState& state() const { return state_; }

 private:
  EditProgress feed(EditCode code, uint8_t character);
  void placeGroup();
  void carryOut(EditCode code);
  /// Whether the screen cannot show what the binding does.
  bool beyondReach(const Binding& binding) const;
  void take(EditRequest request);
  EditProgress progress() const;

  Console& console_;
  EditState state_;
  LineView view_;
  bool breakAsked_ = false;
};

}  // namespace zolf::console
