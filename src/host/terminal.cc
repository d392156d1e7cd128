#include "host/terminal.h"

namespace zolf::host {

// Placeholder until the terminal screen and keyboard exist: no terminal.
Terminal openTerminal(bool, bool) {
  return Terminal{std::make_unique<NullScreen>(), std::make_unique<NullKeyboard>()};
}

}  // namespace zolf::host
