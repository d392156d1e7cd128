#pragma once
/// A pseudo-terminal for the tests of the host: the code under test uses
/// its slave side (as a terminal or a serial line), the test reads, or does
/// not read, its master side. Both are closed when the test ends; without a
/// pseudo-terminal the test is skipped. This folder of testing/ may include
/// headers of the operating system, as the host's own tests do.

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include "testing/doubles_only.h"

namespace zolf::host {

class PseudoTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace zolf::host
