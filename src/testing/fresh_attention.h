#pragma once
/// The one fixture of the run's attention in the tests: while a
/// FreshAttention lives, the attention starts from Running with nothing
/// noted (no break, no termination request, no hang-up), and it
/// is put back there when it ends. The unit tests' main holds one around
/// every test; a test that runs several cases in one body holds one per
/// case.

#include "ports/attention.h"
#include "testing/doubles_only.h"

namespace zolf::host {

class FreshAttention {
 public:
  FreshAttention() { resetAttention(); }
  ~FreshAttention() { resetAttention(); }
  FreshAttention(const FreshAttention&) = delete;
  FreshAttention& operator=(const FreshAttention&) = delete;
};

}  // namespace zolf::host
