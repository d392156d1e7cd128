#include "runtime/startup.h"

namespace zolf {

int startUp() { return 0; }

}  // namespace zolf
