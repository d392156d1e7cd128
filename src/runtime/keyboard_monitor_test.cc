/*
 * Polls the monitor over a fake keyboard whose scripted batches stand for operator events, and
 * checks what a pause holds back, what ends it and when a poll answers with a break.
 */
#include "runtime/keyboard_monitor.h"

#include <gtest/gtest.h>

#include "testing/fake_keyboard.h"
#include "ports/attention.h"

namespace zolf {
namespace {

host::OperatorEvents pause() { return {false, true, false}; }
host::OperatorEvents printer() { return {false, false, true}; }
host::OperatorEvents breakKey() { return {true, false, false}; }

TEST(KeyboardPoll, PauseHoldsUntilTheNextPauseEventAndPrinterEchoSwitches) {
  host::FakeKeyboard keyboard;
  RunState run;
  KeyboardMonitor monitor(keyboard, run);
  // The two empty batches cost one wait each; the printer event is then handled without a wait,
  // and the second pause ends the hold.
  keyboard.batches = {pause(), {}, {}, printer(), pause()};
  int pausedWaits = 0;
  keyboard.onWait = [&] { pausedWaits += keyboard.paused; };
  EXPECT_FALSE(monitor.pollKeyboardEvents());
  EXPECT_EQ(pausedWaits, 2) << "the keyboard knows of the pause while the poll holds the program";
  EXPECT_FALSE(keyboard.paused);
  EXPECT_TRUE(run.printerEcho) << "switched during the pause";
  EXPECT_EQ(keyboard.newInputWaits, 2) << "waits in the keyboard for new keys while nothing comes";
  EXPECT_EQ(keyboard.waits, 0) << "keys already typed do not end a wait of the pause";
}

TEST(KeyboardPoll, InterruptSignalBreaksAndDuringAPauseOnlyEndsIt) {
  host::FakeKeyboard keyboard;
  RunState run;
  KeyboardMonitor monitor(keyboard, run);
  host::noteBreak();
  EXPECT_FALSE(monitor.pollKeyboardEvents()) << "a signal before the first poll is not seen";

  keyboard.batches = {pause()};
  keyboard.onWait = [&] {
    EXPECT_TRUE(keyboard.paused);
    host::noteBreak();
  };
  // The signal noted in the wait is taken as a pause key, so the poll ends the pause and returns
  // false.
  EXPECT_FALSE(monitor.pollKeyboardEvents());
  EXPECT_FALSE(keyboard.paused);
  EXPECT_EQ(keyboard.newInputWaits, 1);

  host::noteBreak();
  EXPECT_TRUE(monitor.pollKeyboardEvents());
}

TEST(KeyboardPoll, BreakEndsAPause) {
  host::FakeKeyboard keyboard;
  RunState run;
  KeyboardMonitor monitor(keyboard, run);
  // A break event lifts the pause and still makes the poll return true, unlike the signal above.
  keyboard.batches = {pause(), {}, breakKey()};
  EXPECT_TRUE(monitor.pollKeyboardEvents());
  EXPECT_FALSE(keyboard.paused);
  EXPECT_EQ(keyboard.newInputWaits, 1) << "held by the pause until the break";
}

}  // namespace
}  // namespace zolf
