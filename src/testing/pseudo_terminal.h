#pragma once
/// A pseudo-terminal for a test of what writes to a terminal or reads from
/// one: the code under test is given the slave, the test reads (or does not
/// read) the master. The run's signals are forgotten before and after, so a
/// test that notes one leaves no trace. Skipped where no pseudo-terminal can
/// be opened.

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include "testing/doubles_only.h"
#include "testing/run_signal_hooks.h"

namespace zolf::host {

class PseudoTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearRunSignals();
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
  }
  void TearDown() override {
    clearRunSignals();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace zolf::host
