#include "ports/attention.h"

#include <gtest/gtest.h>

#include "posix/signal_waits.h"
#include "testing/fresh_attention.h"
#include "testing/test_run_loop.h"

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
  TestRunLoop loop;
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
    loop.watchKeyboard(-1, &keys);
    EXPECT_FALSE(loop.breakWanted()) << c.noted;
    if (c.bySignal) noteBreak();
    keys.breakKey = c.byKey;
    EXPECT_TRUE(loop.breakWanted()) << c.noted;
    EXPECT_FALSE(attention().runEnding()) << c.noted << ": wanted, not yet taken";
    loop.takeBreak();
    EXPECT_FALSE(loop.breakWanted()) << c.noted;
    EXPECT_FALSE(takeNotedBreak()) << c.noted;
    EXPECT_TRUE(attention().breakTaken) << c.noted;
    EXPECT_TRUE(attention().runEnding()) << c.noted;
    loop.watchKeyboard(-1, nullptr);
  }
}

}  // namespace
}  // namespace zolf::host
