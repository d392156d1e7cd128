#include "host/posix_dos.h"

namespace zolf::host {

// Placeholder: replaced by the POSIX implementation.
std::unique_ptr<Dos> makePosixDos(ComponentRule) { return nullptr; }

}  // namespace zolf::host
