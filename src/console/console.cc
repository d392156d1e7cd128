#include "console/console.h"

#include <algorithm>

#include "ports/ascii.h"
#include "shared/messages.h"
#include "shared/run_error.h"

namespace zolf::console {
namespace {

using ascii::kBell;
using ascii::kCr;
using ascii::kLf;

/// The colour set-up's arguments (foreground, background, border): the
/// largest value an argument word may hold, and the largest colour of each.
constexpr int kColourArguments = 3;
constexpr uint16_t kMaxArgumentValue = 255;
constexpr int kMaxColour[kColourArguments] = {31, 15, 15};

/// A text attribute: blink in bit 7, the background in bits 4 to 6, the
/// foreground in bits 0 to 3. A foreground of 16 or more blinks.
constexpr int kFirstBlinkingForeground = 16;
constexpr uint8_t kBlinkBit = 0x80;
constexpr int kBackgroundShift = 4;
constexpr int kBackgroundMask = 0x07;
constexpr int kForegroundMask = 0x0F;

/// The column counted on redirected standard output goes no further.
constexpr int kMaxOutputColumn = 255;
/// Whether a byte sent to redirected standard output starts its column
/// count again: the line ends, the vertical tab and the form feed.
constexpr bool resetsOutputColumn(uint8_t byte) {
  return byte == kLf || byte == kCr || byte == ascii::kVt || byte == ascii::kFf;
}
/// The largest piece written to standard output in one call.
constexpr size_t kStdoutPiece = 0x8000;

/// The key line: at most 10 fields of 8 columns, each beginning with the
/// number of its key.
constexpr int kKeyLineFields = 10;
constexpr int kKeyFieldWidth = 8;

}  // namespace

Console::Console(host::Dos& dos, host::ScreenModel& screen, RunState& run)
    : dos_(dos), model_(screen), screen_(screen.screen()), state_(screen.state()), run_(run), printer_(dos) {}

void Console::setUp() {
  model_.takeSize();
  screen_.startPosition(&state_.row, &state_.column);
  if (state_.row > state_.windowBottom) {
    state_.row = state_.windowBottom;
    state_.scrollPending = true;
  }
}

void Console::followDisplay() {
  int row = 0, column = 0;
  if (!screen_.takeDisplayChange(&row, &column)) return;
  ++displayGeneration_;
  const bool wrapPending = state_.column > state_.columns;
  model_.takeSize();
  if (row > 0) {
    // After the last column was written the terminal's cursor stays on it.
    state_.row = row;
    state_.column = column + (wrapPending ? 1 : 0);
  }
  state_.row = std::clamp(state_.row, 1, state_.rows);
  state_.column = std::clamp(state_.column, 1, state_.columns + 1);
  // On the last row, as at start: the next output scrolls the window first.
  if (state_.row > state_.windowBottom) {
    state_.row = state_.windowBottom;
    state_.scrollPending = true;
  }
  if (keyLineShown_) drawKeyLine();
}

void Console::setScreenColours(std::span<const uint16_t> words) {
  model_.firstAction();
  if (words.empty() || words[0] == 0) raiseRunError(err::kIllegalFunctionCall);
  const size_t count = std::min<size_t>(words[0], words.size() - 1);
  int values[kColourArguments] = {foreground_, background_, border_};
  bool present[kColourArguments] = {false, false, false};
  size_t at = 1;
  for (int argument = 0; argument < kColourArguments && at <= count; ++argument) {
    const uint16_t flag = words[at++];
    if (flag == 0) continue;
    if (at > count) raiseRunError(err::kIllegalFunctionCall);
    const uint16_t value = words[at++];
    if (value > kMaxArgumentValue) raiseRunError(err::kIllegalFunctionCall);
    values[argument] = value;
    present[argument] = true;
  }
  for (int argument = 0; argument < kColourArguments; ++argument)
    if (values[argument] > kMaxColour[argument]) raiseRunError(err::kIllegalFunctionCall);
  if (present[kColourArguments - 1] && at <= count) raiseRunError(err::kIllegalFunctionCall);
  foreground_ = values[0];
  background_ = values[1];
  // The border has no counterpart on a terminal: it is checked and kept only.
  border_ = values[2];
  const uint8_t attribute = static_cast<uint8_t>((foreground_ >= kFirstBlinkingForeground ? kBlinkBit : 0) |
                                                 ((background_ & kBackgroundMask) << kBackgroundShift) |
                                                 (foreground_ & kForegroundMask));
  state_.textAttribute = attribute;
  state_.fillAttribute = attribute;
}

void Console::writeStdout(const char* bytes, uint16_t size) {
  // Bytes for standard output are gathered and sent at each line end, before
  // the program waits for input, and at the end: the same bytes in the same
  // order, in a few writes rather than one per byte.
  stdoutPending_.append(bytes, size);
}

files::OutputSent Console::sendOutput() {
  // What goes there may be shown on the terminal from where its cursor
  // stands: the screen's output position follows it.
  model_.otherOutput(stdoutPending_);
  // Only the caller can tell whose bytes were lost: the dialogue's are
  // dropped, a copy's are its device's failure.
  files::OutputSent sent = files::OutputSent::kAll;
  size_t at = 0;
  while (at < stdoutPending_.size() && sent == files::OutputSent::kAll) {
    const uint16_t size = static_cast<uint16_t>(std::min<size_t>(stdoutPending_.size() - at, kStdoutPiece));
    uint16_t written = 0;
    const uint16_t error =
        dos_.write(host::kStdOut, reinterpret_cast<const uint8_t*>(stdoutPending_.data() + at), size, &written);
    if (error != host::doserr::kNone)
      sent = files::OutputSent::kFailed;
    else if (written < size)
      sent = files::OutputSent::kShort;
    at += size;
  }
  stdoutPending_.clear();
  return sent;
}

void Console::putChar(uint8_t byte) {
  followDisplay();
  if (run_.stdoutRedirected) {
    if (byte == kLf || byte == kCr) {
      writeStdout("\r\n", 2);
      outputColumn_ = 1;
    } else {
      const char c = static_cast<char>(byte);
      writeStdout(&c, 1);
      outputColumn_ = resetsOutputColumn(byte) ? 1 : std::min(outputColumn_ + 1, kMaxOutputColumn);
    }
    return;
  }
  if (run_.printerEcho) printer_.put(byte);
  screenPutChar(byte);
  if (byte == kLf || byte == kCr) sendLine();
}

// What the lines drew goes on its way to the terminal as they end, a batch
// at a time (host::Screen::lineEnded): a copy drawn on a slow terminal runs
// no further ahead of what it shows than a batch and what the terminal
// itself holds, so a break while it is drawn is taken at the next statement.
void Console::sendLine() {
  if (!screen_.present()) return;
  hideCursor();
  screen_.lineEnded();
}

void Console::screenPutChar(uint8_t byte) {
  if (!screen_.present()) return;
  if (byte == kCr || byte == kLf)
    screenLineEnd();
  else
    model_.drawGlyph(byte);
}

void Console::screenLineEnd() { model_.lineEnd(); }

void Console::screenBlanks(int count) { model_.drawBlanks(count); }

void Console::putText(std::string_view text) {
  followDisplay();
  if (run_.stdoutRedirected) {
    putRedirected(text);
    return;
  }
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t byte = static_cast<uint8_t>(text[i]);
    if (run_.stdoutRedirected || !screen_.present() || ascii::isControl(byte) || state_.column > state_.columns) {
      putChar(byte);
      ++i;
      continue;
    }
    // A run of printable bytes that fits on the rest of the row, in one step.
    size_t run = 0;
    const size_t room = static_cast<size_t>(state_.columns - state_.column + 1);
    while (i + run < text.size() && run < room && !ascii::isControl(static_cast<uint8_t>(text[i + run]))) ++run;
    model_.firstAction();
    if (run_.printerEcho)
      for (size_t k = 0; k < run; ++k) printer_.put(static_cast<uint8_t>(text[i + k]));
    screen_.putCells(state_.row, state_.column, reinterpret_cast<const uint8_t*>(text.data() + i), static_cast<int>(run),
                     state_.textAttribute);
    state_.column += static_cast<int>(run);
    i += run;
  }
}

// To redirected standard output a run of bytes that leave the column
// counting on (all but the line ends, the vertical tab and the form feed)
// is gathered in one step; the others go through putChar one by one.
void Console::putRedirected(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t run = 0;
    while (i + run < text.size() && !resetsOutputColumn(static_cast<uint8_t>(text[i + run]))) ++run;
    if (run == 0) {
      putChar(static_cast<uint8_t>(text[i]));
      ++i;
      continue;
    }
    stdoutPending_.append(text.data() + i, run);
    outputColumn_ = static_cast<int>(std::min<size_t>(static_cast<size_t>(outputColumn_) + run, kMaxOutputColumn));
    i += run;
  }
}

void Console::lineEnd() {
  putChar(kCr);
  flushStdout();
}

void Console::printItem(std::string_view text) {
  followDisplay();
  const int column = run_.stdoutRedirected ? outputColumn_ : state_.column;
  const int left = column > state_.columns ? 0 : state_.columns - column + 1;
  if (static_cast<int>(text.size()) > left && column != 1) lineEnd();
  putText(text);
}

void Console::message(uint16_t code) {
  if (!hasMessage(code)) return;
  for (char c : messageText(code)) putChar(static_cast<uint8_t>(c));
}

void Console::soundBell() { directOut(kBell); }

void Console::directOut(uint8_t byte) {
  followDisplay();
  if (run_.stdoutRedirected || !screen_.present()) {
    const char c = static_cast<char>(byte);
    writeStdout(&c, 1);
    return;
  }
  model_.teletype(byte);
}

void Console::directOut(std::string_view text) {
  for (char c : text) directOut(static_cast<uint8_t>(c));
}

void Console::echoAnswer(std::string_view text) {
  if (run_.stdoutRedirected) {
    putText(text);
  } else if (run_.printerEcho) {
    for (char c : text) printer_.put(static_cast<uint8_t>(c));
  }
}

bool Console::screenCursorBack() {
  if (!screen_.present()) return true;
  if (state_.column > 1) {
    state_.column = std::min(state_.column - 1, state_.columns);
  } else if (state_.row > 1) {
    state_.column = state_.columns;
    --state_.row;
  } else {
    return false;
  }
  return true;
}

void Console::showEditCursor(bool insert) {
  if (!screen_.present()) return;
  screen_.setCursor(state_.row, state_.column, insert ? host::CursorShape::kInsert : host::CursorShape::kNormal);
  screen_.flush();
}

void Console::hideCursor() { model_.hideCursor(); }

void Console::toggleKeyLine() {
  if (!screen_.present()) return;
  // A screen that draws only relative to its own output has no last row.
  if (!screen_.reachesEveryRow()) {
    soundBell();
    return;
  }
  followDisplay();
  model_.firstAction();
  if (keyLineShown_) {
    if (state_.rows > 1) screen_.clearRow(state_.rows, state_.fillAttribute);
    keyLineShown_ = false;
    return;
  }
  keyLineShown_ = true;
  drawKeyLine();
}

void Console::restoreKeyLineRow() {
  if (!screen_.present() || !screen_.reachesEveryRow() || state_.rows < 2) return;
  if (keyLineShown_)
    drawKeyLine();
  else
    screen_.clearRow(state_.rows, state_.fillAttribute);
}

// The key line on the last row; a screen of one row has no room for it.
void Console::drawKeyLine() {
  if (state_.rows < 2) return;
  std::string line(static_cast<size_t>(state_.columns), ' ');
  const int fields = std::min(kKeyLineFields, state_.columns / kKeyFieldWidth);
  for (int key = 1; key <= fields; ++key) {
    const std::string number = std::to_string(key);
    line.replace(static_cast<size_t>((key - 1) * kKeyFieldWidth), number.size(), number);
  }
  screen_.putCells(state_.rows, 1, reinterpret_cast<const uint8_t*>(line.data()), state_.columns, state_.textAttribute);
}

void Console::flush() {
  flushStdout();
  // Outside the editor's wait the cursor is hidden, and it stands at the
  // output position, where anything else written to the terminal goes.
  hideCursor();
  screen_.flush();
}

void Console::handBack() {
  // Standard output's reader shows what it was sent before the window's
  // region goes: its line ends scroll the window only.
  followOtherOutput();
  followDisplay();
  if (!screen_.present() || !state_.inUse) {
    screen_.handBack(state_.row, std::min(state_.column, state_.columns));
    return;
  }
  if (keyLineShown_) {
    if (state_.rows > 1) screen_.clearRow(state_.rows, state_.fillAttribute);
    keyLineShown_ = false;
  }
  // Output that stopped in the last column goes on at the start of the next
  // row, and so does whatever the shell writes next.
  if (state_.column > state_.columns) screenLineEnd();
  screen_.handBack(state_.row, state_.column);
}

}  // namespace zolf::console
