#include "ports/attention.h"

#include <gtest/gtest.h>

#include "posix/keyboard_watch.h"
#include "posix/signal_waits.h"
#include "testing/fresh_attention.h"

namespace zolf::host {
namespace {

// A keyboard that the watch reads: a break key noted, and the operator keys
// dropped when the run takes its break.
class WatchedKeys final : public KeyboardWatch {
 public:
  bool interruptKeyRead(bool) override { return breakKey; }
  void dropOperatorKeys() override { breakKey = false; }
  bool breakKey = false;
};

TEST(RunSignals, TheBreakIsTakenOnceWhereverItWasNoted) {
  // The interrupt signal and the break key of the watched keyboard each
  // make a break wanted; taking it drops every note of it, and the run is
  // then ending.
  struct Case {
    const char* noted;
    bool bySignal;
    bool byKey;
  };
  const Case cases[] = {{"by the signal", true, false}, {"by the key", false, true}, {"by both", true, true}};
  for (const Case& c : cases) {
    const FreshAttention fresh;  // each case from a run that has seen nothing
    WatchedKeys keys;
    watchKeyboard(-1, &keys);
    EXPECT_FALSE(breakWanted()) << c.noted;
    if (c.bySignal) noteBreak();
    keys.breakKey = c.byKey;
    EXPECT_TRUE(breakWanted()) << c.noted;
    EXPECT_FALSE(attention().runEnding()) << c.noted << ": wanted, not yet taken";
    takeBreak();
    EXPECT_FALSE(breakWanted()) << c.noted;
    EXPECT_FALSE(takeNotedBreak()) << c.noted;
    EXPECT_TRUE(attention().breakTaken) << c.noted;
    EXPECT_TRUE(attention().runEnding()) << c.noted;
    watchKeyboard(-1, nullptr);
  }
}

}  // namespace
}  // namespace zolf::host
