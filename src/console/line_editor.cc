#include "console/line_editor.h"

#include <string_view>
#include <utility>

#include "files/dos_errors.h"
#include "shared/run_error.h"

namespace zolf::console {
namespace {

// A failed read of redirected standard input: the error of its critical
// error, else that of a device that failed.
uint16_t inputFailure(const host::DosFault& fault) {
  return fault.critical != host::criterr::kNone ? files::criticalErrorCode(fault, nullptr) : err::kDeviceIoError;
}

// For the whole of an edit from the keyboard the keys the terminal delivers
// are the editor's: the break key among them is its Ctrl+C, whichever look
// at the keyboard reads it. Cleared on every way out, a break included.
class EditorReading {
 public:
  EditorReading(const std::function<void(bool)>& hook, bool fromKeyboard)
      : hook_(fromKeyboard && hook ? &hook : nullptr) {
    if (hook_) (*hook_)(true);
  }
  ~EditorReading() {
    if (hook_) (*hook_)(false);
  }
  EditorReading(const EditorReading&) = delete;
  EditorReading& operator=(const EditorReading&) = delete;

 private:
  const std::function<void(bool)>* hook_;
};

}  // namespace

LineEditor::LineEditor(Console& console, host::Dos& dos, host::Keyboard& keyboard, const RunState& run, EditorHooks hooks)
    : console_(console), dos_(dos), keyboard_(keyboard), run_(run), hooks_(std::move(hooks)), view_(console) {}

std::string LineEditor::editLine(std::string_view lead) {
  state_ = EditState{};
  const EditorReading reading(hooks_.editorReading, !run_.stdinRedirected);
  view_.start(lead);
  console_.hideCursor();
  while (!state_.finished) {
    if (!run_.stdinRedirected && !keyboard_.keyWaiting()) placeGroup();
    view_.keepInView(state_);
    EditCode code;
    uint8_t character = 0;
    if (!nextKey(&code, &character)) endOfInput();
    if (code == EditCode::kCharacter) {
      if (state_.pendingCount == EditState::kGroupSize) placeGroup();
      edit::typeCharacter(state_, character);
      continue;
    }
    placeGroup();
    carryOut(code);
  }
  console_.hideCursor();
  return std::string(reinterpret_cast<const char*>(state_.text), static_cast<size_t>(state_.length));
}

// The end of redirected input, or a failure to read it: the partly read line
// is lost.
void LineEditor::endOfInput() {
  edit::end(state_);
  view_.refresh(state_);
  state_.finished = true;
  view_.keepInView(state_);
  console_.hideCursor();
  raiseRunError(inputEnd_);
}

bool LineEditor::nextKey(EditCode* code, uint8_t* character) {
  console_.showEditCursor(state_.insert);
  if (run_.stdinRedirected) return nextByte(code, character);
  console_.flushStdout();
  awaitKey();
  const host::KeyCode key = keyboard_.readKey();
  console_.hideCursor();
  *code = classifyKey(key, character);
  return true;
}

bool LineEditor::nextByte(EditCode* code, uint8_t* character) {
  console_.flushStdout();  // what is shown so far, before waiting for a byte
  uint8_t byte = 0;
  uint16_t got = 0;
  const uint16_t result = dos_.read(host::kStdIn, &byte, 1, &got);
  console_.hideCursor();
  // Input that fails is a failing device, not the end of the answers; a
  // read cut short by a break or a termination ends the run by that road.
  inputEnd_ = result != host::doserr::kNone && !dos_.lastFault().interrupted ? inputFailure(dos_.lastFault())
                                                                            : err::kInputPastEndOfFile;
  if (result != host::doserr::kNone || got == 0) return false;
  *code = classifyByte(byte);
  *character = byte;
  return true;
}

// The statement check is made while no key is waiting: keys typed before a
// pause key are taken (and their group drawn) before the pause holds.
void LineEditor::awaitKey() {
  while (!keyboard_.keyWaiting()) {
    if (hooks_.statementCheck) hooks_.statementCheck();
    if (keyboard_.keyWaiting()) break;
    // The display changed while waiting (or during a pause): the line is
    // drawn again at once, not at the next key.
    if (view_.keepInView(state_)) {
      console_.showEditCursor(state_.insert);
      continue;
    }
    keyboard_.waitForInput();
  }
}

void LineEditor::placeGroup() {
  const EditRequest outcome = edit::placeGroup(state_);
  view_.refresh(state_);
  take(outcome);
}

// On a printing terminal the keys that would move the cursor over shown
// text, or draw elsewhere, sound the bell instead: the edit position stays
// at the end of the text. Backspace erases along the row only.
bool LineEditor::beyondReach(const Binding& binding) const {
  if (console_.cursorMoves()) return false;
  return binding.reach == Reach::kMovesOver ||
         (binding.reach == Reach::kAlongRow && state_.position > 0 && view_.atRowStart());
}

void LineEditor::carryOut(EditCode code) {
  const Binding& binding = bindingFor(code);
  if (beyondReach(binding)) {
    take(EditRequest::kBell);
    return;
  }
  if (binding.insertOff) state_.insert = false;
  if (binding.viewFirst) view_.keepInView(state_);
  const EditRequest outcome = binding.act(state_);
  view_.refresh(state_);
  take(outcome);
}

void LineEditor::take(EditRequest outcome) {
  switch (outcome) {
    case EditRequest::kDone:
      return;
    case EditRequest::kBell:
      console_.soundBell();
      return;
    case EditRequest::kToggleKeyLine:
      console_.toggleKeyLine();
      return;
    case EditRequest::kBreak:
      view_.keepInView(state_);  // the break text follows the line where it is shown
      console_.flush();
      state_.finished = true;
      if (hooks_.breakProgram) hooks_.breakProgram();
      return;
    case EditRequest::kEchoAnswer:
      // The answer follows the prompt in redirected output, or on the
      // printer. The line end that follows starts from the row that holds
      // the end of the text, so nothing typed is written over.
      console_.echoAnswer(
          std::string_view(reinterpret_cast<const char*>(state_.text), static_cast<size_t>(state_.length)));
      return;
  }
}

}  // namespace zolf::console
