#include "runtime/answer_reader.h"

#include "files/dos_errors.h"
#include "shared/run_error.h"

namespace zolf {
namespace {

// A failed read of redirected standard input: the error of its critical
// error, else that of a device that failed.
uint16_t inputFailure(const host::DosFault& fault) {
  return fault.critical != host::criterr::kNone ? files::criticalErrorCode(fault, nullptr) : err::kDeviceIoError;
}

// For the whole of an answer from the keyboard the keys the terminal
// delivers are the editor's: the break key among them is its Ctrl+C,
// whichever look at the keyboard reads it. Cleared on every exit path, a
// break included.
class EditorReading {
 public:
  EditorReading(host::Keyboard& keyboard, bool fromKeyboard) : keyboard_(fromKeyboard ? &keyboard : nullptr) {
    if (keyboard_) keyboard_->setEditorReading(true);
  }
  ~EditorReading() {
    if (keyboard_) keyboard_->setEditorReading(false);
  }
  EditorReading(const EditorReading&) = delete;
  EditorReading& operator=(const EditorReading&) = delete;

 private:
  host::Keyboard* keyboard_;
};

}  // namespace

void AnswerReader::beginInput(std::string_view prompt, const console::InputRequest& request) {
  while (true) {
    const std::string lead = input_.ask(prompt, request);
    if (input_.takeAnswer(readAnswer(lead), request)) return;
  }
}

std::string AnswerReader::readAnswer(std::string_view lead) {
  const EditorReading reading(keyboard_, !run_.stdinRedirected);
  editor_.start(lead);
  while (true) {
    // Redirected input never pauses: a group of its bytes is placed only
    // when full or at an editing code.
    editor_.awaitKey(!run_.stdinRedirected && !keyboard_.keyWaiting());
    console::EditProgress progress;
    if (run_.stdinRedirected) {
      uint8_t byte = 0;
      uint16_t error = 0;
      bool cut = false;
      if (!readByte(&byte, &error, &cut)) {
        editor_.endOfInput();
        raiseRunError(error, cut);
      }
      progress = editor_.feedByte(byte);
    } else {
      waitForKey();
      progress = editor_.feedKey(keyboard_.readKey());
    }
    if (progress == console::EditProgress::kLineDone) return editor_.stop();
    if (progress == console::EditProgress::kBreakAsked) runtime_.breakProgram();
  }
}

// The statement check is made while no key is waiting: keys typed before a
// pause key are taken (and their group drawn) before the pause holds.
void AnswerReader::waitForKey() {
  while (!keyboard_.keyWaiting()) {
    runtime_.statementCheck();
    if (keyboard_.keyWaiting()) break;
    if (editor_.followDisplay()) continue;
    keyboard_.waitForInput();
  }
}

bool AnswerReader::readByte(uint8_t* byte, uint16_t* error, bool* cut) {
  uint16_t got = 0;
  const uint16_t result = dos_.read(host::kStdIn, byte, 1, &got);
  if (result == host::doserr::kNone && got != 0) return true;
  // Input that fails is a failing device, not the end of the answers; a
  // read cut short by a break or a termination ends the run by that exit
  // path.
  *cut = result != host::doserr::kNone && dos_.lastFault().interrupted;
  *error = result != host::doserr::kNone && !*cut ? inputFailure(dos_.lastFault()) : err::kInputPastEndOfFile;
  return false;
}

}  // namespace zolf
