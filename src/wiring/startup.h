#pragma once
/// The run put together: the subsystems wired over the host they are given
/// (the POSIX host that main.cpp builds, or the doubles of a test), the main
/// sequence run once, and the return code of the exit path by which the run ended.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ports/dos.h"
#include "ports/serial_port.h"
#include "ports/keyboard.h"
#include "ports/run_loop.h"
#include "ports/screen.h"
#include "shared/run_state.h"

namespace zolf {

/// What a run stands on: the DOS file services, the screen and keyboard,
/// the maker of the serial ports behind COM1 and COM2, and the run loop they
/// wait in, where the run takes its break.
struct Host {
  host::Dos& dos;
  host::Screen& screen;
  host::Keyboard& keyboard;
  host::SerialPorts& serialPorts;
  host::RunLoop& loop;
};

/// What the command line chose for the run.
struct RunOptions {
  /// The two names of a run that asks nothing (the file to load, the file to
  /// save to), in code page 437; files::kStandardStreamName stands for the
  /// standard stream. With them the run shows no dialogue, tells a fault on
  /// standard error and shows no break; without them the dialogue asks.
  std::optional<std::pair<std::string, std::string>> names;
  /// An LF alone ends a line of the file loaded (files::LineEnds).
  bool lfEndsLine = false;
};

/// Notes in `run` whether standard input and standard output are redirected:
/// a handle is redirected when it is a file, or a device that is neither
/// console input nor console output. Made before the terminal is opened,
/// which these two facts choose.
void testRedirection(host::Dos& dos, RunState& run);

/// Wires the subsystems over `host`, with the redirection that `run` holds
/// (testRedirection) and the options, and runs the main sequence once. Gives
/// the return code; host::terminationSignal() tells whether a termination
/// signal ended the run, so that the caller ends the process by it, and
/// host::endingSignal() whether the run ends by a signal at all.
int startUp(const Host& host, RunState& run, const RunOptions& options = {});

/// What a run that memory fails reports. prepare() takes the memory reserve
/// and makes the report of the fatal lack of memory before anything else,
/// while there is room; when not even the reserve can be taken it writes
/// that report from the message table at once and gives false. write() is
/// for the caller that caught the lack of memory while the run was set up:
/// it gives the reserve back, writes the report and gives return code 255.
/// The report goes to standard output, or for a run that asks nothing to
/// standard error as one line.
class OutOfMemoryReport {
 public:
  /// The report is written in `loop`.
  explicit OutOfMemoryReport(host::RunLoop& loop, bool onStandardError = false)
      : loop_(loop), onStandardError_(onStandardError) {}
  bool prepare();
  int write();

 private:
  void send(std::string_view bytes) const;

  host::RunLoop& loop_;
  bool onStandardError_;
  std::string report_;
};

}  // namespace zolf
