#include "console/line_editor.h"

#include <string_view>

namespace zolf::console {

LineEditor::LineEditor(Console& console) : console_(console), view_(console) {}

void LineEditor::start(std::string_view lead) {
  state_ = EditState{};
  breakAsked_ = false;
  view_.start(lead);
  console_.hideCursor();
}

void LineEditor::awaitKey(bool typingPaused) {
  // Keys that come faster than they are shown gather into one group, placed
  // once the typing pauses.
  if (typingPaused) placeGroup();
  view_.keepInView(state_);
  console_.showEditCursor(state_.insert);
  console_.flushStdout();  // what is shown so far, before the wait
}

// The display changed while waiting (or during a pause): the line is drawn
// again at once, not at the next key.
bool LineEditor::followDisplay() {
  if (!view_.keepInView(state_)) return false;
  console_.showEditCursor(state_.insert);
  return true;
}

EditProgress LineEditor::feedKey(host::KeyCode key) {
  console_.hideCursor();
  uint8_t character = 0;
  const EditCode code = classifyKey(key, &character);
  return feed(code, character);
}

EditProgress LineEditor::feedByte(uint8_t byte) {
  console_.hideCursor();
  return feed(classifyByte(byte), byte);
}

EditProgress LineEditor::feed(EditCode code, uint8_t character) {
  if (code == EditCode::kCharacter) {
    if (state_.pendingCount == EditState::kGroupSize) placeGroup();
    edit::typeCharacter(state_, character);
    return EditProgress::kGoOn;
  }
  placeGroup();
  carryOut(code);
  return progress();
}

EditProgress LineEditor::progress() const {
  if (breakAsked_) return EditProgress::kBreakAsked;
  return state_.finished ? EditProgress::kLineDone : EditProgress::kGoOn;
}

// The end of redirected input, or a failure to read it: the partly read line
// is lost.
void LineEditor::endOfInput() {
  console_.hideCursor();
  edit::end(state_);
  view_.refresh(state_);
  state_.finished = true;
  view_.keepInView(state_);
  console_.hideCursor();
}

std::string LineEditor::stop() {
  console_.hideCursor();
  return std::string(reinterpret_cast<const char*>(state_.text), static_cast<size_t>(state_.length));
}

void LineEditor::placeGroup() {
  const EditRequest request = edit::placeGroup(state_);
  view_.refresh(state_);
  take(request);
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
  const EditRequest request = binding.act(state_);
  view_.refresh(state_);
  take(request);
}

void LineEditor::take(EditRequest request) {
  switch (request) {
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
      breakAsked_ = true;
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
