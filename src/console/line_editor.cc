#include "console/line_editor.h"

#include <algorithm>
#include <cstring>

#include "runtime/run_error.h"

namespace zolf::console {
namespace {

constexpr int kCharacter = -1;
constexpr int kUnlistedExtendedKey = 0x80;

// Extended keys: scan code and the editing code it stands for.
struct ExtendedKey {
  uint8_t scan;
  uint8_t code;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {0x3B, 0x20}, {0x3C, 0x21}, {0x3D, 0x22}, {0x3E, 0x23}, {0x3F, 0x24},  // F1 to F5
    {0x40, 0x25}, {0x41, 0x26}, {0x42, 0x27}, {0x43, 0x28}, {0x44, 0x29},  // F6 to F10
    {0x85, 0x2A}, {0x86, 0x2B},                                            // F11, F12
    {0x73, 0x02}, {0x75, 0x05}, {0x74, 0x06},  // Ctrl+Left, Ctrl+End, Ctrl+Right
    {0x47, 0x0B}, {0x77, 0x0C}, {0x4F, 0x0E},  // Home, Ctrl+Home, End
    {0x52, 0x12}, {0x76, 0x1A},                // Ins, Ctrl+PgDn
    {0x4D, 0x1C}, {0x4B, 0x1D}, {0x48, 0x1E}, {0x50, 0x1F},  // Right, Left, Up, Down
    {0x53, 0x7F},                                            // Del
};

// Control bytes that are characters; 00h and 1Bh stand for other codes.
constexpr uint8_t kControlCharacters[] = {0x01, 0x04, 0x0F, 0x10, 0x11, 0x13, 0x16, 0x17, 0x18, 0x19, 0x1A};

int controlCode(uint8_t byte) {
  for (uint8_t c : kControlCharacters)
    if (c == byte) return kCharacter;
  if (byte == 0x00) return 0x10;
  if (byte == 0x1B) return 0x15;
  return byte;
}

// The action table: editing code, whether insert mode is switched off first,
// and the action.
struct Action {
  uint8_t code;
  bool insertOff;
  void (LineEditor::*act)();
};
constexpr Action kActions[] = {
    {0x02, true, &LineEditor::wordLeft},      {0x03, true, &LineEditor::breakKey},
    {0x05, true, &LineEditor::deleteToEnd},   {0x06, true, &LineEditor::wordRight},
    {0x0A, true, &LineEditor::nothing},       {0x0B, true, &LineEditor::home},
    {0x0D, true, &LineEditor::enter},         {0x0E, true, &LineEditor::end},
    {0x15, true, &LineEditor::clearLine},     {0x1C, true, &LineEditor::right},
    {0x1D, true, &LineEditor::left},          {0x08, false, &LineEditor::backspace},
    {0x09, false, &LineEditor::tab},          {0x12, false, &LineEditor::toggleInsert},
    {0x14, false, &LineEditor::toggleKeyLine}, {0x7F, false, &LineEditor::deleteAtPosition},
};

bool isWordByte(uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

}  // namespace

int classifyKey(host::KeyCode key, uint8_t* character) {
  if (key.character == 0 && key.scan == 0) return 0x03;  // Ctrl+Break
  if (key.scan != 0 && (key.character == 0 || key.character == 0xE0 || key.character == 0xF0)) {
    for (const ExtendedKey& e : kExtendedKeys)
      if (e.scan == key.scan) return e.code;
    return kUnlistedExtendedKey;
  }
  *character = key.character;
  return key.character < 0x20 ? controlCode(key.character) : kCharacter;
}

int classifyByte(uint8_t byte) { return byte < 0x20 ? controlCode(byte) : kCharacter; }

LineEditor::LineEditor(Console& console, host::Dos& dos, host::Keyboard& keyboard, const RunState& run, EditorHooks hooks)
    : console_(console), dos_(dos), keyboard_(keyboard), run_(run), hooks_(std::move(hooks)) {}

namespace {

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

std::string LineEditor::editLine() {
  state_ = EditState{};
  const EditorReading reading(hooks_.editorReading, !run_.stdinRedirected);
  console_.followDisplay();
  generation_ = console_.displayGeneration();
  lost_ = false;
  if (drawing() && console_.state().column > console_.state().columns) {
    console_.screenPutChar(' ');
    cursorBack();
  }
  console_.hideCursor();
  while (!state_.finished) {
    if (!run_.stdinRedirected && !keyboard_.keyWaiting()) placeGroup();
    keepInView();
    int code;
    uint8_t character = 0;
    if (!nextKey(&code, &character)) {
      // The end of redirected input: the partly read line is lost.
      state_.finished = true;
      end();
      keepInView();
      console_.hideCursor();
      raiseRunError(err::kInputPastEndOfFile);
    }
    if (code == kCharacter) {
      if (state_.pendingCount == EditState::kGroupSize) placeGroup();
      state_.pending[state_.pendingCount++] = character;
      continue;
    }
    placeGroup();
    carryOut(code);
  }
  console_.hideCursor();
  return std::string(reinterpret_cast<const char*>(state_.text), static_cast<size_t>(state_.length));
}

bool LineEditor::nextKey(int* code, uint8_t* character) {
  console_.showEditCursor(state_.insert);
  if (run_.stdinRedirected) {
    console_.flushStdout();  // what is shown so far, before waiting for a byte
    uint8_t byte = 0;
    uint16_t got = 0;
    const uint16_t result = dos_.read(host::kStdIn, &byte, 1, &got);
    console_.hideCursor();
    if (result != host::doserr::kNone || got == 0) return false;
    *code = classifyByte(byte);
    *character = byte;
    return true;
  }
  console_.flushStdout();
  while (true) {
    if (hooks_.statementCheck) hooks_.statementCheck();
    if (keyboard_.keyWaiting()) break;
    // The display changed while waiting (or during a pause): the line is
    // drawn again at once, not at the next key.
    if (keepInView()) {
      console_.showEditCursor(state_.insert);
      continue;
    }
    keyboard_.waitForInput();
  }
  const host::KeyCode key = keyboard_.readKey();
  console_.hideCursor();
  *code = classifyKey(key, character);
  return true;
}

void LineEditor::carryOut(int code) {
  for (const Action& a : kActions) {
    if (a.code != code) continue;
    if (a.insertOff) state_.insert = false;
    (this->*a.act)();
    return;
  }
  if (code >= 0x20 && code <= 0x2B) return;  // function keys: no text is assigned
  bell();
}

void LineEditor::placeGroup() {
  if (state_.pendingCount == 0) return;
  const int count = state_.pendingCount;
  state_.pendingCount = 0;
  placeBytes(state_.pending, count);
}

void LineEditor::placeBytes(const uint8_t* bytes, int count) {
  const int p = state_.position;
  const int newLength = state_.insert ? state_.length + count : std::max(state_.length, p + count);
  if (newLength > EditState::kMaxLength) {
    bell();  // none of the group is taken
    return;
  }
  if (state_.insert) std::memmove(state_.text + p + count, state_.text + p, static_cast<size_t>(state_.length - p));
  std::memcpy(state_.text + p, bytes, static_cast<size_t>(count));
  state_.length = newLength;
  state_.position = p + count;
  redraw(p, 0);
}

void LineEditor::redraw(int from, int lost) {
  if (!drawing()) return;
  for (int i = from; i < state_.length; ++i) console_.screenPutChar(state_.text[i]);
  for (int i = 0; i < lost; ++i) console_.screenPutChar(' ');
  for (int i = state_.length + lost; i > state_.position; --i) cursorBack();
  fixMargin();
}

void LineEditor::cursorBack() {
  if (drawing() && !console_.screenCursorBack()) lost_ = true;
}

bool LineEditor::keepInView() {
  if (!console_.screenPresent()) return false;
  console_.followDisplay();
  if (!lost_ && generation_ == console_.displayGeneration()) return false;
  drawAgain();
  return true;
}

// From a fresh row: the whole line when it fits in the window with the cursor
// after it, else the stretch that ends at the edit position (or starts at the
// start of the text) and fills the window. The rest of the window is
// blanked, as the line is all that stands below the output before it.
void LineEditor::drawAgain() {
  generation_ = console_.displayGeneration();
  lost_ = false;
  const ScreenState& screen = console_.state();
  if (screen.column != 1) console_.screenLineEnd();
  const int cells = screen.windowBottom * screen.columns;
  int from = 0, to = state_.length;
  if (state_.length > cells - 1) {
    from = std::max(0, state_.position - (cells - 1));
    to = std::min(state_.length, from + cells);
  }
  for (int i = from; i < to; ++i) console_.screenPutChar(state_.text[i]);
  int blanks = (screen.windowBottom - screen.row) * screen.columns;
  if (screen.column <= screen.columns) blanks += screen.columns - screen.column + 1;
  for (int i = 0; i < blanks; ++i) console_.screenPutChar(' ');
  for (int i = to + blanks; i > state_.position; --i) cursorBack();
  fixMargin();
}

void LineEditor::fixMargin() {
  // The cursor is never shown beyond the last column: the byte at the edit
  // position (or a blank) is drawn and the cursor stepped back to column 1 of
  // the next row.
  if (!drawing() || console_.state().column <= console_.state().columns) return;
  console_.screenPutChar(state_.position < state_.length ? state_.text[state_.position] : ' ');
  cursorBack();
}

void LineEditor::stepRight() {
  if (drawing()) console_.screenPutChar(state_.text[state_.position]);
  ++state_.position;
  fixMargin();
}

void LineEditor::stepLeft() {
  --state_.position;
  cursorBack();
}

void LineEditor::wordLeft() {
  while (state_.position > 0 && !isWordByte(state_.text[state_.position - 1])) stepLeft();
  while (state_.position > 0 && isWordByte(state_.text[state_.position - 1])) stepLeft();
}

void LineEditor::wordRight() {
  while (state_.position < state_.length && isWordByte(state_.text[state_.position])) stepRight();
  while (state_.position < state_.length && !isWordByte(state_.text[state_.position])) stepRight();
}

void LineEditor::breakKey() {
  end();
  keepInView();  // the break text follows the line where it is shown
  console_.flush();
  state_.finished = true;
  if (hooks_.breakProgram) hooks_.breakProgram();
}

void LineEditor::deleteToEnd() {
  const int lost = state_.length - state_.position;
  state_.length = state_.position;
  redraw(state_.position, lost);
}

void LineEditor::home() {
  const int from = state_.position;
  state_.position = 0;
  redraw(from, 0);
}

void LineEditor::end() {
  const int from = state_.position;
  state_.position = state_.length;
  redraw(from, 0);
}

void LineEditor::enter() {
  keepInView();
  state_.finished = true;
  const int from = state_.position;
  state_.position = state_.length;
  if (drawing()) {
    for (int i = from; i < state_.length; ++i) console_.screenPutChar(state_.text[i]);
  }
  // The answer follows the prompt in redirected output, or on the printer.
  // The line end that follows starts from the row that holds the end of the
  // text, so nothing typed is written over.
  console_.echoAnswer(std::string_view(reinterpret_cast<const char*>(state_.text), static_cast<size_t>(state_.length)));
}

void LineEditor::clearLine() {
  while (state_.position > 0) stepLeft();
  const int lost = state_.length;
  state_.length = 0;
  redraw(0, lost);
}

void LineEditor::right() {
  if (state_.position < state_.length) {
    stepRight();
  } else {
    // At the end of the text a blank is added as if typed.
    state_.pending[state_.pendingCount++] = ' ';
  }
}

void LineEditor::left() {
  if (state_.position > 0) stepLeft();
}

void LineEditor::backspace() {
  if (state_.length == 0) return;
  int at = state_.position;
  if (at > 0) {
    --at;
    stepLeft();
  }
  std::memmove(state_.text + at, state_.text + at + 1, static_cast<size_t>(state_.length - at - 1));
  --state_.length;
  redraw(at, 1);
}

void LineEditor::deleteAtPosition() {
  if (state_.position >= state_.length) return;
  std::memmove(state_.text + state_.position, state_.text + state_.position + 1,
               static_cast<size_t>(state_.length - state_.position - 1));
  --state_.length;
  redraw(state_.position, 1);
}

void LineEditor::tab() {
  uint8_t blanks[8];
  const int count = 8 - state_.position % 8;
  std::memset(blanks, ' ', sizeof blanks);
  placeBytes(blanks, count);
}

}  // namespace zolf::console
