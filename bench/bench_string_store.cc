// The string store's worst case: the text side full of small texts with a
// hole after every one of them, so that no free piece is large enough, the
// walk joins nothing, and a large allocation has to slide every text down.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "program/variables.h"
#include "shared/string_store.h"

namespace {

using zolf::StringStore;
namespace variables = zolf::variables;

/// 2000 texts of `length` bytes in the slots, the rest of the region filled
/// by the two names (behind them), then every other slot released: 1000
/// holes of the small texts' size and no other free room.
StringStore holedStore(int length) {
  StringStore s(variables::kCount);
  const std::string text(length, 'x');
  for (int k = 1; k <= 2000; ++k) s.store(variables::slot(k), s.newTemporary(text));
  for (zolf::Owner name : {variables::kLoadName, variables::kSaveName}) {
    const uint32_t free = s.freeBytes();
    if (free < 4) break;
    const uint16_t filler = static_cast<uint16_t>(std::min<uint32_t>(free - 2, 32766) & ~1u);
    s.store(name, s.newTemporary(filler));
  }
  for (int k = 1; k <= 2000; k += 2) s.release(variables::slot(k));
  return s;
}

void BM_CompactionForALargeText(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const StringStore filled = holedStore(length);
  // Room for the large text exists only once the holes are slid together.
  const uint16_t large = static_cast<uint16_t>(filled.freeBytes() - 2);
  for (auto _ : state) {
    state.PauseTiming();
    StringStore s = filled;
    state.ResumeTiming();
    const zolf::Owner t = s.newTemporary(large);
    benchmark::DoNotOptimize(s.descriptor(t));
  }
  state.counters["free_before"] = filled.freeBytes();
}
// Texts of 2 bytes (4 each, the names move 44 KB behind them) and of 24
// bytes (26 each: 2000 of them fill the region).
BENCHMARK(BM_CompactionForALargeText)->Arg(2)->Arg(24)->Unit(benchmark::kMicrosecond);

void BM_AllocationWithoutCompaction(benchmark::State& state) {
  // For comparison: a short text taken just above the last allocation.
  for (auto _ : state) {
    state.PauseTiming();
    StringStore s(variables::kCount);
    state.ResumeTiming();
    for (int k = 1; k <= 2000; ++k) s.store(variables::slot(k), s.newTemporary(std::string_view("0123456789012345678901")));
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_AllocationWithoutCompaction)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
