// How serial settings become termios line bits. A pseudo-terminal keeps only
// the speed and the stop bits, so the data bits and parity are checked here
// on the settings themselves.
#include "posix/dos/serial_line.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <vector>

#include "posix/device_restores.h"

namespace zolf::host {
namespace {

termios startingLine() {
  termios t{};
  t.c_cflag = CS8 | CREAD | CLOCAL;
  cfsetospeed(&t, B38400);
  cfsetispeed(&t, B38400);
  return t;
}

TEST(SerialLine, SettingsBecomeLineBits) {
  struct Case {
    SerialSettings settings;
    speed_t speed;
    tcflag_t size;
    tcflag_t parity;  // of PARENB | PARODD | CMSPAR
    bool twoStopBits;
  } cases[] = {
      {{}, B38400, CS8, 0, false},
      {{9600, 'E', 7, 2}, B9600, CS7, PARENB, true},
      {{115200, 'O', 8, 1}, B115200, CS8, PARENB | PARODD, false},
      {{300, 'M', 5, 0}, B300, CS5, PARENB | PARODD | CMSPAR, false},
      {{0, 'S', 6, 0}, B38400, CS6, PARENB | CMSPAR, false},
      {{0, 'N', 0, 2}, B38400, CS8, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.speed);
    termios t = startingLine();
    ASSERT_TRUE(lineSettingsInto(&t, c.settings));
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
  }
}

TEST(SerialLine, SpeedsTheHostDoesNotOfferAreRefused) {
  for (uint32_t speed : {1u, 9601u, 4000001u, 9999999u}) {
    termios t = startingLine();
    EXPECT_FALSE(lineSettingsInto(&t, SerialSettings{speed, 0, 0, 0})) << speed;
  }
}

// Lines made raw, each kept for its restore, until the restores hold no
// more: a line that could not be put back on an exit path that cannot unwind
// is not made raw at all, and its open fails.
TEST(SerialLine, ALineWhoseRestoreCannotBeKeptIsNotMadeRaw) {
  std::vector<int> fds;
  const auto closeAll = [&] {
    for (int fd : fds) {
      forgetLineForRestore(fd);
      ::close(fd);
    }
  };
  bool refused = false;
  // More lines than any run opens at once; the restores keep fewer.
  constexpr int kMoreThanKept = 32;
  for (int n = 0; n < kMoreThanKept && !refused; ++n) {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      closeAll();
      GTEST_SKIP() << "no pseudo-terminal";
    }
    fds.push_back(master);
    fds.push_back(slave);
    termios saved{};
    refused = !makeLineRaw(slave, &saved);
    if (refused) {
      termios now{};
      ASSERT_EQ(::tcgetattr(slave, &now), 0);
      EXPECT_TRUE(now.c_lflag & ECHO) << "the refused line was changed";
    }
  }
  closeAll();
  EXPECT_TRUE(refused) << "every line was made raw, also those whose restore was not kept";
}

}  // namespace
}  // namespace zolf::host
