/*
 * Drives the terminal keyboard through a real pipe: a test writes bytes at one end, the device
 * reads them at the other, and the keys, operator events and hang-ups that come out are compared
 * with what was typed. Typed bytes stay in the pipe until a keyboard call pumps them. Keyboards
 * from make() take their time from a number the test adds to, so the escape wait and the spacing
 * of looks are checked to the millisecond. Waits that must block run on a second thread, watched
 * through its kernel state. The hand-back rule is a plain function, checked from a table.
 */
#include "posix/terminal/terminal_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "ports/ascii.h"
#include "ports/scan_codes.h"
#include "testing/test_run_loop.h"

namespace zolf::host {
namespace {

constexpr KeyCode kEsc{ascii::kEsc, scan::kEsc};
constexpr KeyCode kUp{0, scan::kUp};

/// How long a test waits at most for a thread to block.
constexpr std::chrono::seconds kBlockBound{10};

/// Whether a thread of this process sleeps in the kernel (state S), as one
/// blocked in poll does.
bool sleeping(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  // If the thread is gone the file does not open, the line stays empty and the answer is false.
  const std::string line((std::istreambuf_iterator<char>(stat)), {});
  // The state follows the command name, which is in parentheses.
  const size_t name = line.rfind(')');
  // The last parenthesis is looked for because the command name may hold parentheses itself; in "7
  // (a) b) S 1" the state is two places after the final one.
  return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

/// Runs wait on a thread of its own, and once that thread has gone to sleep
/// inside it calls release; true when the wait was still blocked then (it
/// had not returned) and returned after release.
template <typename Wait, typename Release>
bool blocksUntil(Wait wait, Release release) {
  std::atomic<pid_t> waiter{0};
  std::atomic<bool> returned{false};
  std::thread thread([&] {
    // The kernel's thread id, not the pthread handle, is what /proc lists. Until it is stored
    // waiter is 0, which the loop below takes as not asleep yet.
    waiter = static_cast<pid_t>(::syscall(SYS_gettid));
    wait();
    returned = true;
  });
  const auto bound = std::chrono::steady_clock::now() + kBlockBound;
  bool asleep = false;
  while (!asleep && !returned && std::chrono::steady_clock::now() < bound) {
    asleep = waiter != 0 && sleeping(waiter);
    if (!asleep) std::this_thread::yield();
  }
  // Must be read before release, which is what lets the wait return.
  const bool blocked = asleep && !returned;
  // Called even when the thread was never seen asleep, since the wait may still need it to end.
  // The join has no time limit, so a wait that ignores release hangs the test here.
  release();
  thread.join();
  return blocked;
}

// A keyboard reading the far end of a pipe, on a clock the test moves.
class TerminalKeyboardTest : public ::testing::Test {
 protected:
  TerminalKeyboardTest() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
    device_ = std::make_unique<TerminalDevice>(loop_, readEnd_, -1);
  }
  ~TerminalKeyboardTest() override {
    ::close(readEnd_);
    // The hang-up test closes this end itself and leaves -1, so that it is not closed twice.
    if (writeEnd_ >= 0) ::close(writeEnd_);
  }

  // lateReport goes in as answerOwed: at clock 1000 an answer is then owed until 4000. The
  // callbacks hold this fixture, so the keyboard must not outlive it.
  std::unique_ptr<TerminalKeyboard> make(std::string typedAhead = "", bool lateReport = false, int operatorLookMs = 0) {
    TerminalKeyboard::Options options;
    options.device = device_.get();
    options.operatorLookMs = operatorLookMs;
    // Blocking waits call this from the second thread, and now_ is not atomic: leave the clock
    // alone while such a wait runs.
    options.clock = [this] { return now_; };
    options.onHangUp = [this] { ++hangUps_; };
    return std::make_unique<TerminalKeyboard>(std::move(options), std::move(typedAhead), lateReport);
  }
  void type(const std::string& bytes) { ASSERT_EQ(::write(writeEnd_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  std::vector<KeyCode> drain(Keyboard& keyboard) {
    std::vector<KeyCode> keys;
    while (keyboard.keyWaiting()) keys.push_back(keyboard.readKey());
    return keys;
  }

  int readEnd_ = -1, writeEnd_ = -1;
  // Declared before device_, which is built on it, so that it is destroyed after it.
  TestRunLoop loop_;
  std::unique_ptr<TerminalDevice> device_;
  int64_t now_ = 1000;
  int hangUps_ = 0;
};

TEST_F(TerminalKeyboardTest, KeysTypedTogetherLandTogether) {
  auto keyboard = make();
  EXPECT_FALSE(keyboard->keyWaiting());
  type(std::string(40, 'x') + "\r");
  ASSERT_TRUE(keyboard->keyWaiting());
  std::vector<KeyCode> keys = drain(*keyboard);
  ASSERT_EQ(keys.size(), 41u);
  EXPECT_EQ(keys[39], (KeyCode{'x', 0}));
  EXPECT_EQ(keys[40], (KeyCode{ascii::kCr, scan::kEnter}));
}

TEST_F(TerminalKeyboardTest, LoneEscWaitsForTheEscapeWait) {
  auto keyboard = make();
  type("\033");
  EXPECT_FALSE(keyboard->keyWaiting());
  // The Esc was read at 1000. At 1099 only 99 ms have passed; at 1100 the 100 ms are reached,
  // which is enough. Looks that find no bytes do not start the wait afresh.
  now_ += 99;
  EXPECT_FALSE(keyboard->keyWaiting());
  now_ += 1;
  ASSERT_TRUE(keyboard->keyWaiting());
  EXPECT_EQ(keyboard->readKey(), kEsc);
}

TEST_F(TerminalKeyboardTest, SequenceCompletedWithinTheWaitIsOneKey) {
  auto keyboard = make();
  type("\033[");
  EXPECT_FALSE(keyboard->keyWaiting());
  now_ += 50;
  type("A");
  EXPECT_EQ(drain(*keyboard), std::vector<KeyCode>{kUp});
}

TEST_F(TerminalKeyboardTest, WaitForInputEndsTheEscapeWaitItself) {
  // On the real clock: a lone Esc is delivered by the wait after about 100 ms.
  TerminalKeyboard::Options options;
  // No clock is set, because under the fixture's still clock the wait would time out, count 0 ms
  // since the Esc and return without a key.
  options.device = device_.get();
  TerminalKeyboard keyboard(std::move(options), "", false);
  type("\033");
  keyboard.waitForInput();
  ASSERT_TRUE(keyboard.keyWaiting());
  EXPECT_EQ(keyboard.readKey(), kEsc);
}

TEST_F(TerminalKeyboardTest, WaitForInputBlocksUntilAKeyArrives) {
  auto keyboard = make();
  EXPECT_TRUE(blocksUntil([&] { keyboard->waitForInput(); }, [&] { type("k"); }));
  ASSERT_TRUE(keyboard->keyWaiting());
  EXPECT_EQ(keyboard->readKey(), (KeyCode{'k', 0}));
}

TEST_F(TerminalKeyboardTest, WaitForNewInputLooksPastTheTypeAhead) {
  auto keyboard = make();
  type("a");
  ASSERT_TRUE(keyboard->keyWaiting());
  // The a already there does not end it.
  EXPECT_TRUE(blocksUntil([&] { keyboard->waitForNewInput(); }, [&] { type("b"); }));
  type("c");                    // new, though it came before the wait
  // The pump at the start of the wait takes the c and returns at once, without blocking.
  keyboard->waitForNewInput();
  EXPECT_EQ(drain(*keyboard), (std::vector<KeyCode>{{'a', 0}, {'b', 0}, {'c', 0}}));
}

TEST_F(TerminalKeyboardTest, TypedAheadAtStartComesFirst) {
  auto keyboard = make("ab");
  type("c");
  EXPECT_EQ(drain(*keyboard), (std::vector<KeyCode>{{'a', 0}, {'b', 0}, {'c', 0}}));
}

TEST_F(TerminalKeyboardTest, CursorReportsAreNeverKeys) {
  auto keyboard = make("", true);
  // No awaitCursorReport is running, so all three reports are dropped, the owed one and the two
  // unasked.
  type("a\033[24;1Rb\033[1;2R\033\033[5;1Rc");
  now_ += 100;  // the Esc before the last report is a key of its own at once
  EXPECT_EQ(drain(*keyboard), (std::vector<KeyCode>{{'a', 0}, {'b', 0}, kEsc, {'c', 0}}));
}

TEST_F(TerminalKeyboardTest, AnOwedAnswerIsWaitedForAtTheEnd) {
  auto keyboard = make("", true);
  type("x\033[3;4R");
  // The first pump finds both x and the report; the report clears the debt, so nothing blocks, and
  // x stays in the type-ahead.
  keyboard->awaitOwedAnswer();
  ASSERT_TRUE(keyboard->keyWaiting());
  EXPECT_EQ(keyboard->readKey(), (KeyCode{'x', 0}));
  EXPECT_FALSE(keyboard->keyWaiting());
}

TEST_F(TerminalKeyboardTest, NothingOwedNothingWaited) {
  auto keyboard = make();
  type("x");
  keyboard->awaitOwedAnswer();  // returns at once, leaving the key unread
  EXPECT_TRUE(keyboard->keyWaiting());
}

struct HandBackCase {
  const char* name;
  std::string typed;
  size_t room;
  std::string handed;
};

TEST(HandedBack, LeavesOutTheActingCharactersAndCutsAtALine) {
  const std::string acting = "\x03\x1c\x1a\x04\x11\x13\x16";
  const std::string longLines = "echo 1\recho 2\recho 3";
  // The long text is 7 + 7 + 6 = 20 bytes. With room for 19 the last CR that fits is at index 13,
  // so 14 bytes go back; room for 14 just holds it, and room for 5 holds no CR. Literals are split
  // after some hex escapes because a following b or c would be read as another hex digit.
  const HandBackCase cases[] = {
      {"printable and editing keys as typed", "ab\x7f\x15\x17\033[A\xc3\xa9\033", 100,
       "ab\x7f\x15\x17\033[A\xc3\xa9\033"},
      {"interrupt, quit, suspend, end of file left out", "a\x03" "b\x1c\x1a\x04" "c\r", 100, "abc\r"},
      {"start, stop and literal next left out", "x\x11\x13\x16\ry\r", 100, "x\ry\r"},
      {"all of it when it fits, the last line unended", longLines, longLines.size(), longLines},
      {"whole lines when it does not fit", longLines, longLines.size() - 1, "echo 1\recho 2\r"},
      {"a line end that just fits", longLines, 14, "echo 1\recho 2\r"},
      {"LF ends a line too", "a\nbc", 3, "a\n"},
      {"nothing when no line fits", longLines, 5, ""},
      {"no room", "a\r", 0, ""},
  };
  for (const HandBackCase& c : cases) EXPECT_EQ(handedBack(c.typed, acting, c.room), c.handed) << c.name;
}

TEST_F(TerminalKeyboardTest, DiscardDropsQueuedAndPendingBytes) {
  auto keyboard = make();
  type("abc");
  EXPECT_TRUE(keyboard->keyWaiting());
  type("def\033[");
  // Pumps before it clears, so def goes too, and resets the decoder; otherwise the g typed next
  // would be taken as part of the unfinished sequence.
  keyboard->discardTypeAhead();
  EXPECT_FALSE(keyboard->keyWaiting());
  type("g");
  EXPECT_EQ(drain(*keyboard), (std::vector<KeyCode>{{'g', 0}}));
}

TEST_F(TerminalKeyboardTest, OperatorKeysAreTakenFromTheTerminalWithoutAReader) {
  auto keyboard = make();
  type("a\x03" "b\x10");
  OperatorEvents events = keyboard->takeOperatorEvents(false);
  EXPECT_TRUE(events.breakKey);
  EXPECT_TRUE(events.printerKey);
  EXPECT_FALSE(events.pauseKey);
  // The printer key also goes on, as the key Ctrl+PrtSc is.
  EXPECT_EQ(drain(*keyboard), (std::vector<KeyCode>{{'a', 0}, {'b', 0}, OperatorKeys::kPrinterKey}));
}

TEST_F(TerminalKeyboardTest, CtrlCIsAKeyWhileTheEditorReads) {
  auto keyboard = make();
  keyboard->setEditorReading(true);
  type("\x03");
  EXPECT_FALSE(keyboard->takeOperatorEvents(false).breakKey);
  EXPECT_EQ(drain(*keyboard), (std::vector<KeyCode>{{0x03, 0}}));
  keyboard->setEditorReading(false);
  type("\x03");
  // This read has no key reader waiting, so Ctrl+C is noted as a break instead of queued, and the
  // next take reports it.
  EXPECT_FALSE(keyboard->keyWaiting());
  EXPECT_TRUE(keyboard->takeOperatorEvents(false).breakKey);
  type("\x03");
  EXPECT_FALSE(keyboard->takeOperatorEvents(true).breakKey) << "the take's own flag keeps it too";
  EXPECT_EQ(drain(*keyboard), (std::vector<KeyCode>{{0x03, 0}}));
}

TEST_F(TerminalKeyboardTest, StatementChecksLookAtTheTerminalOnceAWhile) {
  // Looks are at least 5 ms apart. The first, at 1000, is made because none came before; at 1004
  // the pipe is left alone, and at 1005 the Ctrl+C is found.
  auto keyboard = make("", false, 5);
  EXPECT_FALSE(keyboard->takeOperatorEvents(false).breakKey) << "the first look";
  type("\x03");
  EXPECT_FALSE(keyboard->takeOperatorEvents(false).breakKey) << "not looked at again so soon";
  now_ += 4;
  EXPECT_FALSE(keyboard->takeOperatorEvents(false).breakKey);
  now_ += 1;
  EXPECT_TRUE(keyboard->takeOperatorEvents(false).breakKey) << "looked at once the time has passed";
  type("\x13");
  EXPECT_FALSE(keyboard->keyWaiting()) << "another read takes it";
  EXPECT_TRUE(keyboard->takeOperatorEvents(false).pauseKey) << "what another read took is taken at once";
  keyboard->setMonitorPaused(false);
  type("\x10");
  EXPECT_TRUE(keyboard->takeOperatorEvents(true).printerKey) << "the keyboard poll's first look and the prompt's look";
  type("\x03");
  // Reads the pipe before dropping, so the look that is due at 1010 finds no Ctrl+C left there.
  keyboard->dropOperatorKeys();
  now_ += 5;
  EXPECT_FALSE(keyboard->takeOperatorEvents(false).breakKey) << "dropped, however soon after a look";
}

TEST_F(TerminalKeyboardTest, PauseSwallowsKeysUntilOneEndsIt) {
  auto keyboard = make();
  type("\x13");
  EXPECT_TRUE(keyboard->takeOperatorEvents(false).pauseKey);
  keyboard->setMonitorPaused(true);
  // While paused, a second pause key is swallowed and raises no event; the q does raise one, which
  // ends the pause.
  type("\x13");
  EXPECT_FALSE(keyboard->takeOperatorEvents(false).pauseKey);
  type("q");
  EXPECT_TRUE(keyboard->takeOperatorEvents(false).pauseKey);
  keyboard->setMonitorPaused(false);
  EXPECT_FALSE(keyboard->keyWaiting()) << "the key that ended the pause is swallowed";
}

TEST_F(TerminalKeyboardTest, WaitReturnsForAnOperatorEvent) {
  auto keyboard = make();
  type("\x13");
  // The pump at the start notes the pause key, and a pending operator event ends the wait even
  // with an empty type-ahead.
  keyboard->waitForInput();  // returns: the pause key is an event to take
  EXPECT_FALSE(keyboard->keyWaiting());
  EXPECT_TRUE(keyboard->takeOperatorEvents(false).pauseKey);
}

TEST_F(TerminalKeyboardTest, HangUpIsReportedOnceAndWaitingDoesNotSpin) {
  auto keyboard = make();
  type("z");
  ::close(writeEnd_);
  writeEnd_ = -1;
  EXPECT_TRUE(keyboard->keyWaiting());
  EXPECT_EQ(keyboard->readKey(), (KeyCode{'z', 0}));
  EXPECT_FALSE(keyboard->keyWaiting());
  // The callback is moved out and cleared before it is called, so later looks at the ended input
  // do not report again.
  EXPECT_EQ(hangUps_, 1);
  EXPECT_FALSE(keyboard->keyWaiting());
  EXPECT_EQ(hangUps_, 1);
}

}  // namespace
}  // namespace zolf::host
