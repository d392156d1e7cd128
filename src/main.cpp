// The program's entry: builds the POSIX host (the file services, the
// terminal as screen and keyboard, the serial ports, the signals of the run)
// and hands it to the start-up, which wires the subsystems over it.
#include <new>

#include "host/attention.h"
#include "host/command_line.h"
#include "host/dos/posix_dos.h"
#include "host/dos/posix_serial_port.h"
#include "host/process.h"
#include "host/signal_handlers.h"
#include "host/terminal/terminal.h"
#include "shared/run_state.h"
#include "wiring/startup.h"

namespace {

int runOnPosixHost() {
  using namespace zolf;
  host::installRunSignals();
  host::prepareProcess();
  RunState run;
  auto dos = host::makePosixDos();
  testRedirection(*dos, run);
  host::Terminal terminal = host::openTerminal(!run.stdinRedirected, !run.stdoutRedirected);
  const int code = startUp({*dos, *terminal.screen, *terminal.keyboard, host::posixSerialPorts()}, run);
  // Asked to terminate: the files are closed and the terminal given back;
  // the process ends by the signal that asked, also when it came as the run
  // was ending. A break whose message could not be delivered ends the same
  // way, by the interrupt signal.
  if (const int signal = host::endingSignal()) host::endBySignal(signal);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = zolf::host::answerCommandLine(argc, argv)) return *answered;
  zolf::host::openClosedStandardHandles();
  zolf::OutOfMemoryReport outOfMemory;
  if (!outOfMemory.prepare()) return zolf::kErrorExitCode;
  try {
    return runOnPosixHost();
  } catch (const std::bad_alloc&) {
    return outOfMemory.write();
  }
}
