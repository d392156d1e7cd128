#pragma once
/// The one run loop of the tests: a test that waits, or builds something
/// that waits (the file services, the terminal, the serial ports, the
/// runtime), holds a TestRunLoop of its own and hands it down as main.cpp
/// hands its run loop. At its end it takes back what the test left with it
/// (the held output, the watched keyboard), so that no test's loop points at
/// what another test made.

#include "ports/run_loop.h"
#include "testing/doubles_only.h"

namespace zolf::host {

class TestRunLoop final : public RunLoop {
 public:
  TestRunLoop() = default;
  ~TestRunLoop() {
    sendBeforeEveryWait(nullptr);
    watchKeyboard(-1, nullptr);
  }
  TestRunLoop(const TestRunLoop&) = delete;
  TestRunLoop& operator=(const TestRunLoop&) = delete;
};

}  // namespace zolf::host
