#pragma once
/// The prompted input of the main sequence, driven from the run-time: the
/// prompt and the items of prompted_input.h around each answer of the line
/// editor, which this loop reads. From the keyboard it waits for each key,
/// making the statement check while none waits and letting the line follow
/// a change of the display; from redirected standard input it reads one byte
/// at a time. Each key or byte is fed to the editor, and the break the editor
/// asks for is the run's break.

#include <cstdint>
#include <string>
#include <string_view>

#include "console/line_editor.h"
#include "console/prompted_input.h"
#include "ports/dos.h"
#include "ports/keyboard.h"
#include "runtime/answers.h"
#include "runtime/runtime.h"
#include "shared/run_state.h"
#include "shared/string_store.h"

namespace zolf {

class AnswerReader final : public Answers {
 public:
  AnswerReader(Runtime& runtime, console::PromptedInput& input, console::LineEditor& editor,
               host::Keyboard& keyboard, host::Dos& dos, const RunState& run)
      : runtime_(runtime), input_(input), editor_(editor), keyboard_(keyboard), dos_(dos), run_(run) {}

  /// Shows the prompt and reads the answer, again until its items fit the
  /// request ("Redo from start" in between).
  void beginInput(std::string_view prompt, const console::InputRequest& request) override;
  void storeInputItem(Owner target) override { input_.storeInputItem(target); }
  void endInput() override { input_.endInput(); }

  /// Reads one answer; lead is what stands before it on its line (the
  /// question). Raises error 62 at the end of redirected input (a failing
  /// read, the error of its device) and does not return after a break.
  std::string readAnswer(std::string_view lead);

 private:
  /// Waits for a key while making the statement check.
  void waitForKey();
  /// The next byte of redirected standard input; false when it gives no
  /// more, with the error that ends the answer in *error and in *cut whether
  /// a break or a termination request cut the read short.
  bool readByte(uint8_t* byte, uint16_t* error, bool* cut);

  Runtime& runtime_;
  console::PromptedInput& input_;
  console::LineEditor& editor_;
  host::Keyboard& keyboard_;
  host::Dos& dos_;
  const RunState& run_;
};

}  // namespace zolf
