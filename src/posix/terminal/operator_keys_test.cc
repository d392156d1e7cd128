/*
 * Checks what OperatorKeys does with a key: whether it goes on, as which key, and which events it
 * leaves behind. One test walks a table over the paused state and a waiting key reader, with a new
 * object for each row so that no pause or event carries over. The other passes several keys
 * through one object to show how events gather until take() clears them.
 */
#include "posix/terminal/operator_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/ascii.h"
#include "ports/scan_codes.h"

namespace zolf::host {
namespace {

// The control characters have scan code 0, and admit() knows its operator characters only in that
// form.
constexpr KeyCode kCtrlC{ascii::ctrl('C'), 0};
constexpr KeyCode kCtrlS{ascii::ctrl('S'), 0};
constexpr KeyCode kCtrlP{ascii::ctrl('P'), 0};
constexpr KeyCode kLetter{'a', 0};
constexpr KeyCode kUp{0, scan::kUp};
constexpr KeyCode kIns{0, scan::kIns};

// Rows fill this by position, so the order of the flags matters: {false, true, false, false} means
// swallowed, with the break event alone.
struct Expect {
  bool admitted;
  bool breakKey, pauseKey, printerKey;
  // Left at KeyCode{}, it means that the key goes on unchanged.
  KeyCode goesOnAs{};  ///< the key that goes on, when it is not the one typed
};

struct Case {
  const char* name;
  bool paused;
  bool readerWaiting;
  KeyCode key;
  Expect expect;
};

TEST(OperatorKeys, RulesPerKey) {
  const Case cases[] = {
      {"break key", false, false, kCtrlC, {false, true, false, false}},
      {"break key while a reader waits is a key", false, true, kCtrlC, {true, false, false, false}},
      {"pause key", false, false, kCtrlS, {false, false, true, false}},
      {"pause key while a reader waits", false, true, kCtrlS, {false, false, true, false}},
      {"printer key also goes on as Ctrl+PrtSc", false, false, kCtrlP,
       {true, false, false, true, OperatorKeys::kPrinterKey}},
      {"printer key while a reader waits", false, true, kCtrlP, {true, false, false, true, OperatorKeys::kPrinterKey}},
      {"other key goes on", false, false, kLetter, {true, false, false, false}},
      {"extended key goes on", false, true, kUp, {true, false, false, false}},
      {"paused: pause key swallowed, no event", true, false, kCtrlS, {false, false, false, false}},
      {"paused: break key ends the pause", true, false, kCtrlC, {false, false, true, false}},
      {"paused: break key ends it with a reader too", true, true, kCtrlC, {false, false, true, false}},
      {"paused: printer key ends the pause and switches the echo", true, false, kCtrlP, {false, false, true, true}},
      {"paused: Ins swallowed, no event", true, true, kIns, {false, false, false, false}},
      {"paused: letter ends the pause", true, false, kLetter, {false, false, true, false}},
      {"paused: extended key ends the pause", true, true, kUp, {false, false, true, false}},
  };
  for (const Case& c : cases) {
    OperatorKeys keys;
    // admit() notes a pause event but does not change the paused state, so the row sets it here.
    keys.setMonitorPaused(c.paused);
    // A copy, since admit() may rewrite the key it is given, as it does with Ctrl+P.
    KeyCode key = c.key;
    EXPECT_EQ(keys.admit(&key, c.readerWaiting), c.expect.admitted) << c.name;
    if (c.expect.admitted) {
      EXPECT_EQ(key, c.expect.goesOnAs == KeyCode{} ? c.key : c.expect.goesOnAs) << c.name;
    }
    bool anyEvent = c.expect.breakKey || c.expect.pauseKey || c.expect.printerKey;
    // Asked before take(), which clears the events.
    EXPECT_EQ(keys.pending(), anyEvent) << c.name;
    OperatorEvents events = keys.take();
    EXPECT_EQ(events.breakKey, c.expect.breakKey) << c.name;
    EXPECT_EQ(events.pauseKey, c.expect.pauseKey) << c.name;
    EXPECT_EQ(events.printerKey, c.expect.printerKey) << c.name;
    EXPECT_FALSE(keys.pending()) << c.name;
  }
}

TEST(OperatorKeys, EventsGatherUntilTakenAndCountOnce) {
  OperatorKeys keys;
  // Two Ctrl+P set the same flag, so they leave one printer event. Ctrl+S does not start the pause
  // by itself, and the loop variable is a copy that admit() may overwrite.
  for (KeyCode key : {kCtrlP, kCtrlP, kCtrlS}) keys.admit(&key, false);
  OperatorEvents events = keys.take();
  EXPECT_TRUE(events.printerKey);
  EXPECT_TRUE(events.pauseKey);
  EXPECT_FALSE(events.breakKey);
  events = keys.take();
  EXPECT_FALSE(events.printerKey || events.pauseKey || events.breakKey);
}

}  // namespace
}  // namespace zolf::host
