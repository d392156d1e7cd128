#pragma once
/// Installs a handler for a signal through sigaction, with no signal blocked
/// while it runs and the given flags (SA_RESTART or 0). Only async-signal-safe
/// calls, so a signal handler may use it too.

#include <csignal>

namespace zolf::host {

inline void setSignalAction(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace zolf::host
