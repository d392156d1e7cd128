#include "console/line_editor.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/ascii.h"
#include "host/terminal/scan_codes.h"
#include "runtime/run_error.h"

namespace zolf::console {
namespace {

using C = EditCode;
using ascii::ctrl;
namespace scan = host::scan;

constexpr int kTabWidth = 8;

// The extended keys: scan code and the editing code it stands for; every
// other extended key is kOtherExtendedKey.
struct ExtendedKey {
  uint8_t scan;
  EditCode code;
};
constexpr EditCode functionCode(int n) {
  return static_cast<EditCode>(static_cast<int>(C::kF1) + n - 1);
}
constexpr ExtendedKey kExtendedKeys[] = {
    {scan::functionKey(1), functionCode(1)},   {scan::functionKey(2), functionCode(2)},
    {scan::functionKey(3), functionCode(3)},   {scan::functionKey(4), functionCode(4)},
    {scan::functionKey(5), functionCode(5)},   {scan::functionKey(6), functionCode(6)},
    {scan::functionKey(7), functionCode(7)},   {scan::functionKey(8), functionCode(8)},
    {scan::functionKey(9), functionCode(9)},   {scan::functionKey(10), functionCode(10)},
    {scan::functionKey(11), functionCode(11)}, {scan::functionKey(12), functionCode(12)},
    {scan::kCtrlLeft, C::kWordLeft},           {scan::kCtrlEnd, C::kDeleteToEnd},
    {scan::kCtrlRight, C::kWordRight},         {scan::kHome, C::kHome},
    {scan::kCtrlHome, C::kCtrlHome},           {scan::kEnd, C::kEnd},
    {scan::kIns, C::kToggleInsert},            {scan::kCtrlPgDn, C::kCtrlPgDn},
    {scan::kRight, C::kRight},                 {scan::kLeft, C::kLeft},
    {scan::kUp, C::kUp},                       {scan::kDown, C::kDown},
    {scan::kDel, C::kDelete},
};
static_assert(std::size(kExtendedKeys) == 25);
static_assert(functionCode(12) == C::kF12);

// The control table: what a byte below 20h stands for when it is not the
// editing code of its own value.
struct ControlByte {
  uint8_t byte;
  EditCode code;
};
constexpr ControlByte kControlBytes[] = {
    {ctrl('A'), C::kCharacter}, {ctrl('D'), C::kCharacter}, {ctrl('O'), C::kCharacter},
    {ctrl('P'), C::kCharacter}, {ctrl('Q'), C::kCharacter}, {ctrl('S'), C::kCharacter},
    {ctrl('V'), C::kCharacter}, {ctrl('W'), C::kCharacter}, {ctrl('X'), C::kCharacter},
    {ctrl('Y'), C::kCharacter}, {ctrl('Z'), C::kCharacter},
    {ascii::kNul, C::kZeroByte}, {ascii::kEsc, C::kClearLine},
};

EditCode controlCode(uint8_t byte) {
  for (const ControlByte& c : kControlBytes)
    if (c.byte == byte) return c.code;
  return static_cast<EditCode>(byte);
}

// The action table: editing code, whether insert mode is switched off first,
// and the action. The function keys do nothing at all (no text is assigned
// to them); every other code only sounds the bell.
struct Action {
  EditCode code;
  bool insertOff;
  void (LineEditor::*act)();
};
constexpr Action kActions[] = {
    {C::kWordLeft, true, &LineEditor::wordLeft},        {C::kBreak, true, &LineEditor::breakKey},
    {C::kDeleteToEnd, true, &LineEditor::deleteToEnd},  {C::kWordRight, true, &LineEditor::wordRight},
    {C::kCtrlEnter, true, &LineEditor::nothing},        {C::kHome, true, &LineEditor::home},
    {C::kEnter, true, &LineEditor::enter},              {C::kEnd, true, &LineEditor::end},
    {C::kClearLine, true, &LineEditor::clearLine},      {C::kRight, true, &LineEditor::right},
    {C::kLeft, true, &LineEditor::left},                {C::kBackspace, false, &LineEditor::backspace},
    {C::kTab, false, &LineEditor::tab},                 {C::kToggleInsert, false, &LineEditor::toggleInsert},
    {C::kToggleKeyLine, false, &LineEditor::toggleKeyLine}, {C::kDelete, false, &LineEditor::deleteAtPosition},
};

constexpr bool isFunctionKey(EditCode code) { return code >= C::kF1 && code <= C::kF12; }

// On a printing terminal the head cannot go back over what it printed (but
// for one erased byte on its row) nor up: the keys that would move the
// cursor over shown text, or draw elsewhere, sound the bell instead. The edit
// position thus stays at the end of the text.
constexpr EditCode kNeedCursorMoves[] = {C::kWordLeft, C::kHome, C::kLeft, C::kClearLine, C::kToggleKeyLine};

bool needsCursorMoves(EditCode code) {
  for (EditCode c : kNeedCursorMoves)
    if (c == code) return true;
  return false;
}

// The character codes of the two enhanced-keyboard services that mark an
// extended key along with a scan code.
constexpr uint8_t kEnhancedExtended[] = {0xE0, 0xF0};

}  // namespace

EditCode classifyKey(host::KeyCode key, uint8_t* character) {
  if (key.character == 0 && key.scan == 0) return C::kBreak;  // Ctrl+Break
  const bool extended = key.character == 0 || key.character == kEnhancedExtended[0] ||
                        key.character == kEnhancedExtended[1];
  if (key.scan != 0 && extended) {
    for (const ExtendedKey& e : kExtendedKeys)
      if (e.scan == key.scan) return e.code;
    return C::kOtherExtendedKey;
  }
  *character = key.character;
  return classifyByte(key.character);
}

EditCode classifyByte(uint8_t byte) { return ascii::isControl(byte) ? controlCode(byte) : C::kCharacter; }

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
    EditCode code;
    uint8_t character = 0;
    if (!nextKey(&code, &character)) {
      // The end of redirected input: the partly read line is lost.
      state_.finished = true;
      end();
      keepInView();
      console_.hideCursor();
      raiseRunError(err::kInputPastEndOfFile);
    }
    if (code == C::kCharacter) {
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

bool LineEditor::nextKey(EditCode* code, uint8_t* character) {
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
  // The statement check is made while no key is waiting: keys typed before
  // a pause key are taken (and their group drawn) before the pause holds.
  while (!keyboard_.keyWaiting()) {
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

void LineEditor::carryOut(EditCode code) {
  if (!console_.cursorMoves() && needsCursorMoves(code)) {
    bell();
    return;
  }
  for (const Action& a : kActions) {
    if (a.code != code) continue;
    if (a.insertOff) state_.insert = false;
    (this->*a.act)();
    return;
  }
  if (isFunctionKey(code)) return;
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
  // The terminal may have moved rows of the line onto the last row, which
  // the line never uses: it shows the key line or nothing.
  console_.restoreKeyLineRow();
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
  while (state_.position > 0 && !ascii::isLetterOrDigit(state_.text[state_.position - 1])) stepLeft();
  while (state_.position > 0 && ascii::isLetterOrDigit(state_.text[state_.position - 1])) stepLeft();
}

void LineEditor::wordRight() {
  while (state_.position < state_.length && ascii::isLetterOrDigit(state_.text[state_.position])) stepRight();
  while (state_.position < state_.length && !ascii::isLetterOrDigit(state_.text[state_.position])) stepRight();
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
  // A printing terminal erases along its row only.
  if (!console_.cursorMoves() && drawing() && state_.position > 0 && console_.state().column == 1) {
    bell();
    return;
  }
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
  uint8_t blanks[kTabWidth];
  const int count = kTabWidth - state_.position % kTabWidth;
  std::memset(blanks, ' ', sizeof blanks);
  placeBytes(blanks, count);
}

}  // namespace zolf::console
