// SPDX-License-Identifier: MIT
// One read and one write of every pixel of a 6000 x 4000 image: through the
// kit's ReadPixel/WritePixel on the current target, and as a plain loop over
// the same buffer, the floor the kit's operations are measured against.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "kit/kit.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

IMAGE& Image() {
  static IMAGE image = [] {
    IMAGE i(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) i.at(x, y) = COLORREF(x * 31 + y * 7) & 0xFFFFFF;
    return i;
  }();
  return image;
}

void Count(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
  state.SetBytesProcessed(state.iterations() * std::int64_t(kWidth) * kHeight * 2 * sizeof(COLORREF));
}

void BM_KitPixelPass(benchmark::State& state) {
  IMAGE& image = Image();
  kit::SelectTarget(&image);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) kit::WritePixel(x, y, kit::ReadPixel(x, y) + 1);
    benchmark::ClobberMemory();
  }
  kit::SelectTarget(nullptr);
  Count(state);
}

void BM_PlainPixelPass(benchmark::State& state) {
  COLORREF* p = Image().pixels();
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      COLORREF* row = p + std::size_t(y) * kWidth;
      for (int x = 0; x < kWidth; ++x) row[x] = (row[x] + 1) & 0xFFFFFF;
    }
    benchmark::ClobberMemory();
  }
  Count(state);
}

// The effects walk their images column by column, as their algorithms say.
void BM_KitPixelPassByColumns(benchmark::State& state) {
  IMAGE& image = Image();
  kit::SelectTarget(&image);
  for (auto _ : state) {
    for (int x = 0; x < kWidth; ++x)
      for (int y = 0; y < kHeight; ++y) kit::WritePixel(x, y, kit::ReadPixel(x, y) + 1);
    benchmark::ClobberMemory();
  }
  kit::SelectTarget(nullptr);
  Count(state);
}

void BM_PlainPixelPassByColumns(benchmark::State& state) {
  COLORREF* p = Image().pixels();
  for (auto _ : state) {
    for (int x = 0; x < kWidth; ++x)
      for (int y = 0; y < kHeight; ++y) {
        COLORREF& c = p[std::size_t(y) * kWidth + std::size_t(x)];
        c = (c + 1) & 0xFFFFFF;
      }
    benchmark::ClobberMemory();
  }
  Count(state);
}

}  // namespace

BENCHMARK(BM_KitPixelPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPixelPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitPixelPassByColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPixelPassByColumns)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
