#pragma once
/// Feeds the line editor the keys of a test keyboard, one at a time, as the
/// run-time's answer loop does from a keyboard (runtime/answer_reader.cc),
/// but without a run-time: in place of the statement check the test's own
/// look runs while no key waits (it may throw, to leave an edit that waits
/// for a key). A break the editor asks for ends the edit by EditBroken.

#include <functional>
#include <string>
#include <string_view>

#include "console/line_editor.h"
#include "testing/doubles_only.h"
#include "testing/fake_keyboard.h"

namespace zolf::console {

/// Thrown where the run would break: the editor asked for the break.
struct EditBroken {};

inline std::string feedKeys(LineEditor& editor, host::FakeKeyboard& keyboard, std::string_view lead = {},
                            const std::function<void()>& whileNoKey = {}) {
  editor.start(lead);
  while (true) {
    editor.awaitKey(!keyboard.keyWaiting());
    while (!keyboard.keyWaiting()) {
      if (whileNoKey) whileNoKey();
      if (keyboard.keyWaiting()) break;
      if (editor.followDisplay()) continue;
      keyboard.waitForInput();
    }
    const EditProgress progress = editor.feedKey(keyboard.readKey());
    if (progress == EditProgress::kLineDone) return editor.stop();
    if (progress == EditProgress::kBreakAsked) throw EditBroken{};
  }
}

}  // namespace zolf::console
