#pragma once
/// For tests and fuzz targets: runs a call and gives the code of the run-time
/// error it raised, or 0 when it raised none.

#include <cstdint>
#include <functional>

#include "shared/run_error.h"
#include "testing/doubles_only.h"

namespace zolf {

inline uint16_t errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunError& e) {
    return e.code;
  }
  return 0;
}

}  // namespace zolf
