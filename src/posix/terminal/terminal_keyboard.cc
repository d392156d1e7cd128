#include "posix/terminal/terminal_keyboard.h"

#include <csignal>

#include <algorithm>
#include <chrono>

#include "ports/run_loop.h"
#include "posix/signal_handlers.h"
#include "posix/terminal/display_change.h"

namespace zolf::host {

TerminalKeyboard::TerminalKeyboard(Options options, std::string typedAhead, bool answerOwed)
    : options_(std::move(options)), decoder_(KeyDecoder::Options{options_.eraseByte, options_.utf8}) {
  lastByteAt_ = now();
  if (answerOwed) owedUntil_ = lastByteAt_ + kAnswerOwedMs;
  seenDisplayChanges_ = displayChanges();
  decode(typedAhead, true);
}

TerminalKeyboard::~TerminalKeyboard() {
  if (watched_) options_.device->loop().watchKeyboard(-1, nullptr);
}

void TerminalKeyboard::watch() {
  watched_ = true;
  options_.device->loop().watchKeyboard(options_.device->keysFd(), this);
}

int64_t TerminalKeyboard::now() const {
  if (options_.clock) return options_.clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TerminalKeyboard::queue(const std::vector<DecodedKey>& keys, bool keyReaderWaiting) {
  for (const DecodedKey& k : keys) {
    if (k.cursorReport) {
      // The answer waited for, or one that comes late or unasked: never a key.
      if (awaitingReport_ && !reportTaken_) {
        reportTaken_ = true;
        reportRow_ = k.reportRow;
        reportColumn_ = k.reportColumn;
      } else {
        owedUntil_ = 0;
      }
      continue;
    }
    if (k.key == kSuspendKey && options_.suspendsOnCtrlZ && options_.suspendsOnCtrlZ()) {
      // The terminal's own suspend key, as under any program of a job-control
      // shell: the stop gives the terminal back and the continue takes it
      // again, and the display is followed as after any stop.
      if (options_.suspend)
        options_.suspend();
      else
        ::raise(SIGTSTP);
      continue;
    }
    KeyCode key = k.key;
    if (operatorKeys_.admit(&key, keyReaderWaiting)) {
      typeAhead_.push_back(options_.lfIsEnter && key == kLfKey ? kEnterKey : key);
      // A key that went on as another has acted already: it is not the
      // shell's to read again.
      typeAheadBytes_.push_back(key == k.key ? k.bytes : std::string());
    }
  }
}

void TerminalKeyboard::decode(const std::string& bytes, bool keyReaderWaiting) {
  std::vector<DecodedKey> keys;
  if (!bytes.empty()) {
    lastByteAt_ = now();
    decoder_.feed(bytes, &keys);
  }
  if (decoder_.incomplete() && now() - lastByteAt_ >= options_.escapeWaitMs) decoder_.finish(&keys);
  queue(keys, keyReaderWaiting);
}

bool TerminalKeyboard::pump(bool keyReaderWaiting) {
  std::string bytes;
  if (!hungUp_ && !options_.device->takeWaiting(&bytes)) hungUp_ = true;
  decode(bytes, keyReaderWaiting || editorReading_);
  if (hungUp_ && options_.onHangUp) {
    auto onHangUp = std::move(options_.onHangUp);
    options_.onHangUp = nullptr;
    onHangUp();
  }
  return !bytes.empty();
}

bool TerminalKeyboard::keyWaiting() {
  pump(false);
  return !typeAhead_.empty();
}

KeyCode TerminalKeyboard::readKey() {
  if (typeAhead_.empty()) return {};
  KeyCode key = typeAhead_.front();
  typeAhead_.pop_front();
  typeAheadBytes_.pop_front();
  return key;
}

void TerminalKeyboard::waitForInput() { wait(true); }

void TerminalKeyboard::waitForNewInput() { wait(false); }

void TerminalKeyboard::wait(bool typeAheadCounts) {
  if (pump(false) && !typeAheadCounts) return;  // new bytes came meanwhile
  auto somethingToTake = [&] { return (typeAheadCounts && !typeAhead_.empty()) || operatorKeys_.pending(); };
  // What a signal may have brought that the caller is to look at: a
  // termination request, a break (the policy), a change of the display.
  auto displayChanged = [&] { return displayChanges() != seenDisplayChanges_; };
  while (!somethingToTake() && options_.device->loop().attentionEnds(Ends::kNotedBreak) == Woken::kReady) {
    if (const unsigned changes = displayChanges(); changes != seenDisplayChanges_) {
      seenDisplayChanges_ = changes;  // once per change: a caller that does not follow it waits on
      return;
    }
    Deadline deadline = Deadline::never();
    if (!hungUp_ && decoder_.incomplete()) {
      const int64_t left = std::max<int64_t>(0, lastByteAt_ + options_.escapeWaitMs - now());
      deadline = Deadline::after(std::chrono::milliseconds(left));
    }
    // Without a terminal any more only a signal can come.
    const Woken woken = options_.device->awaitKeys(hungUp_, deadline, Ends::kNotedBreak, displayChanged);
    if (woken == Woken::kDone || byAttention(woken)) return;  // a signal: let the caller look
    const bool came = pump(false);
    if (woken == Woken::kDeadline) return;  // the escape wait ran out
    if (came && !typeAheadCounts) return;  // new bytes: the caller looks at them
  }
}

// Only a termination request ends these waits early: they are short, and
// a break waits for the answer to be taken, so that it is not read as keys.
bool TerminalKeyboard::awaitBytesUntil(int64_t deadline) {
  const int64_t left = deadline - now();
  if (left <= 0) return false;
  const Woken woken =
      options_.device->awaitKeys(false, Deadline::after(std::chrono::milliseconds(left)), Ends::kTermination);
  return woken == Woken::kReady;
}

bool TerminalKeyboard::awaitCursorReport(int waitMs, int* row, int* column) {
  awaitingReport_ = true;
  reportTaken_ = false;
  const int64_t asked = now();
  const int64_t deadline = asked + waitMs;
  pump(false);
  while (!reportTaken_ && !hungUp_ && awaitBytesUntil(deadline)) pump(false);
  awaitingReport_ = false;
  if (!reportTaken_) {
    owedUntil_ = asked + kAnswerOwedMs;
    return false;
  }
  *row = reportRow_;
  *column = reportColumn_;
  return true;
}

void TerminalKeyboard::awaitOwedAnswer() {
  if (owedUntil_ == 0) return;
  const int64_t deadline = std::min(owedUntil_, now() + kLastAnswerWaitMs);
  pump(false);
  while (owedUntil_ != 0 && !hungUp_ && awaitBytesUntil(deadline)) pump(false);
  owedUntil_ = 0;
}

void TerminalKeyboard::discardTypeAhead() {
  pump(false);
  decoder_.reset();
  typeAhead_.clear();
  typeAheadBytes_.clear();
}

std::string handedBack(const std::string& typed, const std::string& notHandedBack, size_t room) {
  std::string bytes;
  for (char byte : typed)
    if (notHandedBack.find(byte) == std::string::npos) bytes += byte;
  if (bytes.size() <= room) return bytes;
  if (room == 0) return std::string();
  const size_t lineEnd = bytes.find_last_of("\r\n", room - 1);
  return lineEnd == std::string::npos ? std::string() : bytes.substr(0, lineEnd + 1);
}

// Each byte goes back into the terminal's input queue as if typed again, so
// that what reads the terminal next, the shell, gets the keys
// typed during the run that the run never took, in their order. A kernel
// that refuses it (built without the legacy call, and no privilege) loses
// them; nothing else changes.
void TerminalKeyboard::giveBackTypeAhead() {
  std::string typed;
  for (const std::string& key : typeAheadBytes_) typed += key;
  typed += decoder_.pendingBytes();
  typeAhead_.clear();
  typeAheadBytes_.clear();
  decoder_.reset();
  const size_t room = kInputQueueHolds - std::min(kInputQueueHolds, options_.device->inputQueued());
  options_.device->typeAgain(handedBack(typed, options_.notHandedBack, room));
}

// A statement check looks at the terminal once in a while only, as an
// interrupt would come a moment after the key: what it read last, and what
// the other reads (the waits among them) took meanwhile, is taken at every one.
OperatorEvents TerminalKeyboard::takeOperatorEvents(bool breakKeyIsAKey) {
  bool look = breakKeyIsAKey || options_.operatorLookMs <= 0 || !operatorLooked_;
  if (!look) {
    const int64_t at = now();
    look = at - operatorLookAt_ >= options_.operatorLookMs || at < operatorLookAt_;
  }
  if (look) {
    pump(breakKeyIsAKey);
    operatorLooked_ = true;
    operatorLookAt_ = now();
  }
  return operatorKeys_.take();
}

}  // namespace zolf::host
