#pragma once
/// The console line editor: reads one line of at most 255 bytes from the
/// keyboard, with the editing keys, or byte by byte from redirected standard
/// input, while the statement check goes on. Each key is classified and
/// bound to its action by the tables of edit_keys.h; the action changes the
/// edit state (edit_state.h), and one render step of the line view
/// (line_view.h) draws what changed.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/edit_keys.h"
#include "console/edit_state.h"
#include "console/line_view.h"
#include "host/dos/dos.h"
#include "host/terminal/keyboard.h"

namespace zolf::console {

/// What the editor needs of the run-time while it waits for keys.
struct EditorHooks {
  std::function<void()> statementCheck;  ///< may end the run (a break)
  std::function<void()> breakProgram;    ///< never returns
  /// Called when an edit from the keyboard starts (true) and when it ends,
  /// also by a break or an error (false): meanwhile every key the keyboard
  /// decodes is the editor's, Ctrl+C included.
  std::function<void(bool)> editorReading;
};

class LineEditor {
 public:
  LineEditor(Console& console, host::Dos& dos, host::Keyboard& keyboard, const RunState& run, EditorHooks hooks);

  /// Reads one line; raises error 62 at the end of redirected input and does
  /// not return after a break. lead is what stands before the answer on its
  /// line (the question), which a printing terminal prints again with it.
  std::string editLine(std::string_view lead = {});

  const EditState& state() const { return state_; }

 private:
  /// The next key or byte; false at the end of redirected input, or when
  /// reading it failed, with the error to raise in inputEnd_.
  bool nextKey(EditCode* code, uint8_t* character);
  bool nextByte(EditCode* code, uint8_t* character);
  /// Waits for a key while making the statement check.
  void awaitKey();
  [[noreturn]] void endOfInput();
  void placeGroup();
  void carryOut(EditCode code);
  /// Whether the screen cannot show what the binding does.
  bool beyondReach(const Binding& binding) const;
  void take(EditRequest outcome);

  Console& console_;
  host::Dos& dos_;
  host::Keyboard& keyboard_;
  const RunState& run_;
  EditorHooks hooks_;
  EditState state_;
  LineView view_;
  uint16_t inputEnd_ = 0;  ///< the error that ends the answer when the input gives no more
};

}  // namespace zolf::console
