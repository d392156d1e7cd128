#include "runtime/memory_reserve.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace zolf {
namespace {

constexpr size_t kReserveSize = 16 * 1024;
constexpr size_t kPageStep = 4096;

char* reserve = nullptr;

// Called by operator new when an allocation fails. The reserve goes back
// first, so that the failure itself can be thrown (the exception object
// needs room) and the report and the closing of the files find some; the
// failed allocation is not retried: it ends the run as any other would.
void onAllocationFailure() {
  releaseMemoryReserve();
  throw std::bad_alloc();
}

}  // namespace

bool takeMemoryReserve() {
  if (!reserve) {
    // malloc, not a nothrow new: that one throws and catches inside, and
    // the throwing itself needs memory that may not be there.
    reserve = static_cast<char*>(std::malloc(kReserveSize));
    if (!reserve) return false;
    // Touched, so that its pages are there when they are given back.
    for (size_t i = 0; i < kReserveSize; i += kPageStep) reserve[i] = 0;
  }
  std::set_new_handler(onAllocationFailure);
  return true;
}

void releaseMemoryReserve() {
  std::free(reserve);
  reserve = nullptr;
}

}  // namespace zolf
