// The program's entry: reads the command line, builds the POSIX host (the
// file services, the terminal as screen and keyboard, the serial ports, the
// signals of the run) and hands it to the start-up, which wires the
// subsystems over it.
#include <cstdlib>
#include <exception>
#include <new>

#include "files/files.h"
#include "ports/attention.h"
#include "posix/command_line.h"
#include "posix/dos/posix_dos.h"
#include "posix/dos/posix_serial_port.h"
#include "ports/process.h"
#include "posix/signal_handlers.h"
#include "posix/terminal/terminal.h"
#include "posix/terminal_glyphs.h"
#include "shared/run_state.h"
#include "wiring/startup.h"

#ifdef ZOLF_ABORT_AT_TERMINATE
// With the C++ run-time linked in, std::terminate calls std::abort at once,
// as the handler that the run-time calls by default would after writing its
// note on standard error. The program lets no exception out of main, so the
// note would tell nothing here; and that handler would bring the C library's
// streams and the run-time's name demangler into the program, and with them
// imported functions for the loader to bind at every start
// (docs/benchmarks.md). Defined here, the handler's variable keeps the
// run-time's own definition, and what it calls, out of the link.
namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = std::abort;
}  // namespace __cxxabiv1
#endif

namespace {

using zolf::host::CommandLineRequest;

// The name the run is handed for a name of the command line.
std::string runName(const zolf::host::GivenName& name) {
  return name.standardStream ? std::string(zolf::files::kStandardStreamName) : name.cp437;
}

int runOnPosixHost(zolf::host::RunLoop& loop, const CommandLineRequest& request) {
  using namespace zolf;
  host::installRunSignals();
  host::prepareProcess();
  RunState run;
  // The copy that the command line asks for has no dialogue: nothing asks
  // the operator on the standard streams (no closing prompt), they are the
  // copy's, and the terminal is left in no mode. A copy that goes to a
  // terminal on standard output is shown as CON shows it.
  const bool copy = request.kind == CommandLineRequest::Kind::kCopy;
  auto dos = host::makePosixDos(loop, copy ? host::TerminalOutput::kAsConsole : host::TerminalOutput::kAsItIs);
  testRedirection(*dos, run);
  if (copy) run.stdinRedirected = run.stdoutRedirected = true;
  host::Terminal terminal = host::openTerminal(loop, !run.stdinRedirected, !run.stdoutRedirected);
  RunOptions options;
  options.lfEndsLine = request.lfEndsLine;
  if (copy) options.names = {runName(request.load), runName(request.save)};
  host::PosixSerialPorts serialPorts(loop);
  const int code = startUp({*dos, *terminal.screen, *terminal.keyboard, serialPorts, loop}, run, options);
  // Asked to terminate: the files are closed and the terminal given back;
  // the process ends by the signal that asked, also when it came as the run
  // was ending. A break that its message did not tell (it could not be
  // delivered, or the copy shows none) ends the same way, by the interrupt
  // signal.
  if (const int signal = host::endingSignal()) host::endBySignal(signal);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a pipe whose reader has gone fails and is told, from the
  // first answer to the command line on.
  zolf::host::prepareProcess();
  // The one run loop: everything that waits is handed it.
  zolf::host::RunLoop loop;
  const CommandLineRequest request =
      argc < 2 ? CommandLineRequest{}
               : zolf::host::readCommandLine({argv + 1, static_cast<std::size_t>(argc - 1)},
                                             zolf::host::environmentIsUtf8());
  if (const auto answered = zolf::host::answerCommandLine(loop, request)) return *answered;
  zolf::host::openClosedStandardHandles();
  zolf::OutOfMemoryReport outOfMemory(loop, request.kind == CommandLineRequest::Kind::kCopy);
  if (!outOfMemory.prepare()) return zolf::kErrorExitCode;
  try {
    return runOnPosixHost(loop, request);
  } catch (const std::bad_alloc&) {
    return outOfMemory.write();
  }
}
