#include "program/main_sequence.h"


#include "ports/ascii.h"
#include "program/line_table.h"
#include "program/variables.h"
#include "shared/run_error.h"

namespace zolf {
namespace {

constexpr std::string_view kEmptyText = "";
constexpr std::string_view kBanner = "ZOLF.EXE by Quorvindal";
constexpr std::string_view kLoadPrompt = "Please enter the name of the file to load";
constexpr std::string_view kSavePrompt = "Please enter the name of the file to save to";
constexpr uint16_t kColours[] = {6, 1, 7, 1, 0, 1, 0};  // foreground 7, background 0, border 0
// The line numbers and the line count, single-precision floats, are held as
// the whole numbers they are: from 0, one is added at a time, and the loading
// loop stops at 2001 at the latest (its lookup of slot 2001 fails), the
// writing loop at one past the number of lines loaded. Every sum is exact
// in single precision, every comparison of two of them gives what it gives
// for the floats, and the subscript, the number rounded to nearest into a
// signed 16-bit integer, is the number itself, never out of range.
constexpr int kFirstSavedLine = 1;  // the first line loaded (slot 0 stays empty)
constexpr int kChannel = 1;
constexpr int kNoRecordLength = -1;
constexpr int kFirstLineCode = ascii::kStx;
constexpr int kLastLineCode = ascii::kEnq;
constexpr uint8_t kOneString[] = {console::kStringItem};
// The report offsets of the calls of the two loops (and of the first line's
// writing, which the first check of the writing loop follows).
constexpr uint16_t kAtEndOfFile = 0x00FF;
constexpr uint16_t kAtSelectInput = 0x012A;
constexpr uint16_t kAtLoadSlot = 0x0145;
constexpr uint16_t kAtReadLine = 0x0153;
constexpr uint16_t kAtFirstLine = 0x01B1;
constexpr uint16_t kAtSelectOutput = 0x01D8;
constexpr uint16_t kAtSaveSlot = 0x01EF;
constexpr uint16_t kAtWriteLine = 0x01F5;
constexpr console::InputRequest kStringRequest{0, kOneString};

}  // namespace

void MainSequence::run() {
  const Owner loadName = variables::kLoadName;
  const Owner saveName = variables::kSaveName;
  int16_t lineNumber = 0;
  int16_t lineCount = 0;
  int16_t lastLine = 0;

  // S1 to S4: colours and banner.
  at(0x004F); console_.setScreenColours(kColours);
  check(); at(0x005D); files_.writeTextLine(kEmptyText);
  check(); at(0x006B); files_.writeTextLine(kBanner);
  check(); at(0x0079); files_.writeTextLine(kEmptyText);

  // S5, S6: the two names.
  check();
  at(0x0090); input_.beginInput(kLoadPrompt, kStringRequest);
  at(0x00A3); input_.storeInputItem(loadName);
  at(0x00A8); input_.endInput();
  check();
  at(0x00BF); input_.beginInput(kSavePrompt, kStringRequest);
  at(0x00D2); input_.storeInputItem(saveName);
  at(0x00D7); input_.endInput();

  // S7 to S12: load every line.
  check(); at(0x00F1); files_.openChannel(store_.text(loadName), kChannel, kNoRecordLength, files::mode::kInput);
  check();
  lineNumber = loadLines();  // S8 to S11
  check(); lineCount = lineNumber;                            // S12
  check(); at(0x017A); files_.closeAllChannels();            // S13

  // S14 to S20: write the framed copy.
  check(); at(0x0194); files_.openChannel(store_.text(saveName), kChannel, kNoRecordLength, files::mode::kOutput);
  check();                                                   // S15
  at(0x01A2); files_.selectOutputChannel(kChannel);
  at(0x01AB); Owner frame = files_.charText(kFirstLineCode);
  at(kAtFirstLine); files_.writeTextLine(frame);
  check();                                                   // S16
  lastLine = lineCount;
  writeLines(lastLine);  // S17, S18
  check();                                                   // S19
  at(0x022C); files_.selectOutputChannel(kChannel);
  at(0x0235); frame = files_.charText(kLastLineCode);
  at(0x023B); files_.writeTextLine(frame);
  check(); at(0x0248); files_.closeAllChannels();            // S20
  // S21: the end step; the sequence returns to the run, which ends as the
  // end step asks (a normal end throws nothing).
  check(); runtime_.endStep();
}

// In the two loops a call's offset becomes the run's location only when the
// call ends by an exception (see located()); a check is located at the call
// before it, as it would be had each call stored its own. The objects they
// use are taken into locals, where they can stay in registers. Nothing they
// call leaves bytes gathered for standard output, so their checks look at the
// attention only.

int16_t MainSequence::loadLines() {
  Runtime& runtime = runtime_;
  files::Files& files = files_;
  int16_t lineNumber = 0;
  while (true) {
    const int eof = located(kAtEndOfFile, [&] { return files.endOfFile(kChannel); });  // S8
    if (eof != 0) break;
    located(kAtEndOfFile, [&] { runtime.statementCheckNothingGathered(); });
    ++lineNumber;  // S9
    located(kAtEndOfFile, [&] { runtime.statementCheckNothingGathered(); });  // S10
    located(kAtSelectInput, [&] { files.selectInputChannel(kChannel); });
    const Owner slot = located(kAtLoadSlot, [&] { return LineTable::findSlot(lineNumber); });
    located(kAtReadLine, [&] { files.readLine(slot); });
    // S11: back to S8, which makes no check of its own.
    located(kAtReadLine, [&] { runtime.statementCheckNothingGathered(); });
  }
  at(kAtEndOfFile);
  return lineNumber;
}

void MainSequence::writeLines(int16_t lastLine) {
  Runtime& runtime = runtime_;
  files::Files& files = files_;
  int16_t lineNumber = kFirstSavedLine;
  // The call before the check of S17: for the first line, that of S15.
  uint16_t before = kAtFirstLine;
  while (lineNumber <= lastLine) {
    located(before, [&] { runtime.statementCheckNothingGathered(); });  // S17
    located(kAtSelectOutput, [&] { files.selectOutputChannel(kChannel); });
    const Owner slot = located(kAtSaveSlot, [&] { return LineTable::findSlot(lineNumber); });
    located(kAtWriteLine, [&] { files.writeStoredLine(slot); });
    before = kAtWriteLine;
    located(kAtWriteLine, [&] { runtime.statementCheckNothingGathered(); });
    ++lineNumber;  // S18
  }
  at(before);
}

}  // namespace zolf
