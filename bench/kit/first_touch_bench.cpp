// SPDX-License-Identifier: MIT
// The first touch of a fresh picture buffer, as a decode writes it row by row:
// the pages faulted in 4 KB at a time or, with MADV_HUGEPAGE asked for, 2 MB
// at a time, for a 24 MP and a 96 MP picture. Repeated for
// the median and the spread, since the kernel's zeroing of huge pages swings.
#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <vector>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kHuge = std::size_t(2) << 20;

// The buffer IMAGE would make, with or without the hint, filled a row at a
// time (the rows of a 6000- or 12000-pixel-wide picture) and given back.
void BM_FirstTouch(benchmark::State& state) {
  const std::size_t width = std::size_t(state.range(0)), height = std::size_t(state.range(1));
  const bool huge = state.range(2) != 0;
  const std::size_t row = width * 4, bytes = row * height;
  for (auto _ : state) {
    auto* p = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (!p) {
      state.SkipWithError("out of memory");
      return;
    }
    if (huge) {
      const auto start = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
      const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
      if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
    for (std::size_t y = 0; y < height; ++y) std::memset(p + y * row, int(y), row);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_FirstTouch)
    ->ArgNames({"width", "height", "hugepage"})
    ->Args({6000, 4000, 0})
    ->Args({6000, 4000, 1})
    ->Args({12000, 8000, 0})
    ->Args({12000, 8000, 1})
    ->Repetitions(15)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
