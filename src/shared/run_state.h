#pragma once
/// The run-time flags and variables that live for the whole run and that
/// several subsystems read.

#include <cstdint>

namespace zolf {

/// The return code of a run that ended by an error report.
constexpr uint8_t kErrorExitCode = 255;

struct RunState {
  bool running = false;
  uint16_t errorCode = 0;
  uint8_t exitCode = 0;
  bool stdinRedirected = false;
  bool stdoutRedirected = false;
  bool printerEcho = false;
  /// Offset of the main-sequence call in progress, for the error report.
  uint16_t location = 0;
};

}  // namespace zolf
