/*
 * Checks the order in which the shared attention record moves, from running through a break to a
 * termination, and what the exit path reads from it. The tests share that one record, and each of
 * them relies on finding no termination noted when it starts.
 */
#include "ports/attention.h"

#include "testing/test_run_loop.h"

#include <gtest/gtest.h>

#include <csignal>

namespace zolf::host {
namespace {

// The run's attention from Running on, as the handlers and the run move it.
TEST(Attention, GoesFromRunningToTheBreakAndToTheTermination) {
  EXPECT_EQ(attention().state(), AttentionState::kRunning);
  EXPECT_FALSE(attention().runEnding());
  const unsigned before = attentionChanges();
  noteBreak();
  EXPECT_EQ(attention().state(), AttentionState::kBreakWanted);
  EXPECT_NE(attentionChanges(), before) << "a noted break makes the next statement check a full one";
  EXPECT_FALSE(attention().runEnding()) << "wanted, not yet taken";
  TestRunLoop loop;
  loop.takeBreak();
  EXPECT_EQ(attention().state(), AttentionState::kBreakTaken);
  EXPECT_FALSE(attention().breakNoted) << "taking the break takes its note";
  EXPECT_TRUE(attention().runEnding());
  EXPECT_TRUE(noteTermination(SIGTERM));
  EXPECT_EQ(attention().state(), AttentionState::kTerminating);
  // noteTermination stores a signal only while none is stored, so SIGQUIT returns false and
  // SIGTERM stays.
  EXPECT_FALSE(noteTermination(SIGQUIT)) << "the first request stays the one acted on";
  EXPECT_EQ(terminationSignal(), SIGTERM);
  EXPECT_EQ(endingSignal(), SIGTERM);
}

TEST(Attention, TheLastWordsLostEndTheProcessByTheInterruptSignal) {
  EXPECT_EQ(endingSignal(), 0);
  noteLastWordsLost();
  EXPECT_EQ(endingSignal(), SIGINT);
  // Still the first request: lost last words are kept apart from the termination signal, which
  // endingSignal looks at before them.
  EXPECT_TRUE(noteTermination(SIGHUP));
  EXPECT_EQ(endingSignal(), SIGHUP) << "a termination request names its own signal";
}

TEST(Attention, TheExitPathWaitsOneBoundAfterABreakAndNotAtAllOnceTerminating) {
  const Deadline first = wayOutDeadline();
  EXPECT_FALSE(first.isNever());
  // The first call stored the deadline; later calls read it back rather than count 800 ms anew.
  EXPECT_EQ(wayOutDeadline().when(), first.when()) << "one bound for the whole exit path";
  EXPECT_TRUE(noteTermination(SIGTERM));
  EXPECT_EQ(wayOutDeadline().msLeft(), 0) << "a termination request waits for nothing";
}

}  // namespace
}  // namespace zolf::host
