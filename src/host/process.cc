#include "host/process.h"

#include <csignal>
#include <initializer_list>

namespace zolf::host {

void prepareProcess() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : {SIGPIPE, SIGXFSZ}) ::sigaction(signal, &ignore, nullptr);
}

}  // namespace zolf::host
