#include "runtime/memory_reserve.h"

#include <cstddef>
#include <new>

namespace zolf {
namespace {

constexpr size_t kReserveSize = 16 * 1024;
constexpr size_t kPageStep = 4096;

char* reserve = nullptr;

}  // namespace

void takeMemoryReserve() {
  if (reserve) return;
  reserve = new (std::nothrow) char[kReserveSize];
  // Touched, so that its pages are there when they are given back.
  if (reserve)
    for (size_t i = 0; i < kReserveSize; i += kPageStep) reserve[i] = 0;
}

void releaseMemoryReserve() {
  delete[] reserve;
  reserve = nullptr;
}

}  // namespace zolf
