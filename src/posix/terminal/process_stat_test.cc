#include "posix/terminal/process_stat.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace zolf::host {
namespace {

TEST(ProcessStat, NumbersAfterTheName) {
  struct Case {
    std::string_view text;
    bool read;
    ProcessIds ids;
  };
  const Case cases[] = {
      {"42 (sh) S 7 42 7 34816 42 4194304 ", true, {7, 42, 7}},
      {"42 (sh) S 7 42 7", true, {7, 42, 7}},
      {"42 (a) b) R\t1 2 3\n", true, {1, 2, 3}},  // the last ')' ends the name
      {"42 (a (b)) T 1 -1 3 ", true, {1, -1, 3}},
      {"42 ( ) ) S 5 6 7 ", true, {5, 6, 7}},
      {"42 (sh S 7 42 7 ", false, {}},            // no end of the name
      {"42 (sh)", false, {}},                     // nothing after it
      {"42 (sh) ", false, {}},
      {"42 (sh) S", false, {}},
      {"42 (sh) S 7 42", false, {}},              // a number short
      {"42 (sh) SS 7 42 7 ", false, {}},          // the state is one character
      {"42 (sh) S 7 4x2 7 ", false, {}},          // not a number
      {"42 (sh) S 7 - 7 ", false, {}},
      {"42 (sh) S 7 42 99999999999 ", false, {}},  // does not fit
      {"", false, {}},
  };
  for (const Case& c : cases) {
    ProcessIds ids{-5, -5, -5};
    EXPECT_EQ(parseProcessStat(c.text, &ids), c.read) << c.text;
    const ProcessIds expected = c.read ? c.ids : ProcessIds{-5, -5, -5};
    EXPECT_EQ(ids.parent, expected.parent) << c.text;
    EXPECT_EQ(ids.group, expected.group) << c.text;
    EXPECT_EQ(ids.session, expected.session) << c.text;
  }
}

// The process's own numbers, as the kernel tells them.
TEST(ProcessStat, OwnProcess) {
  ProcessIds ids;
  if (!readProcessIds("self", &ids)) GTEST_SKIP() << "/proc cannot be read";
  EXPECT_EQ(ids.parent, ::getppid());
  EXPECT_EQ(ids.group, ::getpgrp());
  EXPECT_EQ(ids.session, ::getsid(0));
}

}  // namespace
}  // namespace zolf::host
