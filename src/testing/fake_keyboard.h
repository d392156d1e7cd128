#pragma once
/// A keyboard for tests and benchmarks: type-ahead a test fills in, keys that
/// are typed slowly or arrive together, operator events a test queues one
/// batch per poll, and a record of the waits and of the monitor's pauses.

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

#include "ports/keyboard.h"
#include "testing/doubles_only.h"

namespace zolf::host {

class FakeKeyboard final : public Keyboard {
 public:
  /// The keys typed, in order; keys[next] is the next one read. Rewinding
  /// `next` types them all again.
  std::vector<KeyCode> keys;
  size_t next = 0;
  /// The first `slowKeys` keys read are typed slowly: the first look before
  /// each of them finds no key waiting. The rest arrive together (typed
  /// fast or pasted).
  size_t slowKeys = 0;
  /// What each poll of the operator keys gives, in order; then nothing.
  std::deque<OperatorEvents> batches;
  int waits = 0;
  int newInputWaits = 0;  ///< waits that keys in the type-ahead do not end
  /// Whether a key reader has said it reads (setEditorReading), and how
  /// often the type-ahead was looked at while none had.
  bool editorReading = false;
  int looksWithoutReader = 0;
  bool paused = false;  ///< the pause, as the keyboard poll sets it
  /// Runs at each wait, as if something arrived meanwhile.
  std::function<void()> onWait;

  bool present() const override { return true; }
  bool keyWaiting() override {
    if (!editorReading) ++looksWithoutReader;
    if (next >= keys.size()) return false;
    if (read_ < slowKeys && !askedSinceRead_) {
      askedSinceRead_ = true;
      return false;
    }
    return true;
  }
  KeyCode readKey() override {
    const KeyCode key = keys.at(next++);
    ++read_;
    askedSinceRead_ = false;
    return key;
  }
  void waitForInput() override {
    ++waits;
    if (onWait) onWait();
  }
  void waitForNewInput() override {
    ++newInputWaits;
    if (onWait) onWait();
  }
  void discardTypeAhead() override { next = keys.size(); }
  OperatorEvents takeOperatorEvents(bool) override {
    if (batches.empty()) return {};
    const OperatorEvents events = batches.front();
    batches.pop_front();
    return events;
  }
  bool monitorPaused() const override { return paused; }
  void setMonitorPaused(bool on) override { paused = on; }
  void setEditorReading(bool reading) override { editorReading = reading; }

 private:
  size_t read_ = 0;
  bool askedSinceRead_ = false;
};

}  // namespace zolf::host
