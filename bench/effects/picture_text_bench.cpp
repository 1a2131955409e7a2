// SPDX-License-Identifier: MIT
// DrawPictureText on a 6000 x 4000 picture with a short, a long and the longest
// text, both layouts, beside the floor of one plain pass that reads one buffer of that
// size and writes another. The costs inside the renderer are measured too:
// copying the picture (the by-value argument) and a fresh work image.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "effects/effects.h"
#include "kit/kit.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr std::int64_t kPixels = std::int64_t(kWidth) * kHeight;

const char16_t kShort[] = u"Hello";
const std::u16string kLong = [] {
  const std::u16string pattern = u"The quick brown fox jumps over the lazy dog. 文字 0123456789 ";
  std::u16string text;
  while (text.size() < 100) text += pattern[text.size() % pattern.size()];
  return text;
}();

// The longest text the prompt takes, Chinese and Latin: as many different
// lines as a wrapped text can have.
const std::u16string kLongest = [] {
  const std::u16string pattern = u"按1测试渐变色文字 Latin 123 ";
  std::u16string text;
  while (text.size() < 1023) text += pattern[text.size() % pattern.size()];
  return text;
}();

// A photo's worth of colours, black in places.
const IMAGE& Picture() {
  static const IMAGE picture = [] {
    IMAGE p(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        p.at(x, y) = (x / 40 + y / 30) % 17 == 0 ? 0 : (COLORREF(x) * 0x9E3779B1u ^ COLORREF(y) * 0x85EBCA6Bu) >> 8;
    return p;
  }();
  return picture;
}

IMAGE& Destination() {
  static IMAGE destination(kWidth, kHeight);
  return destination;
}

void PerPixel(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kPixels); }

void BM_DrawPictureText(benchmark::State& state, const char16_t* text, bool wrap) {
  const IMAGE& picture = Picture();
  IMAGE& destination = Destination();
  (void)DrawPictureText(picture, text, &destination, wrap);  // fonts loaded, destination faulted in
  for (auto _ : state) {
    (void)DrawPictureText(picture, text, &destination, wrap);
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}

// The floor: one pass that reads every pixel of one buffer and writes one of another.
void BM_OnePassFloor(benchmark::State& state) {
  const COLORREF* from = Picture().pixels();
  COLORREF* to = Destination().pixels();
  for (auto _ : state) {
    for (std::int64_t i = 0; i < kPixels; ++i) to[i] = from[i] & 0xFFFFFF;
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}

// The same pass in the renderer's order, columns outer and rows inner: what
// the order alone costs on buffers this wide, before any kit operation.
void BM_OnePassFloorByColumns(benchmark::State& state) {
  const COLORREF* from = Picture().pixels();
  COLORREF* to = Destination().pixels();
  for (auto _ : state) {
    for (int x = 0; x < kWidth; ++x)
      for (int y = 0; y < kHeight; ++y) {
        const std::size_t i = std::size_t(y) * kWidth + std::size_t(x);
        to[i] = from[i] & 0xFFFFFF;
      }
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}

// What the renderer pays before any drawing: the picture copy it is given
// and its black work image, filled once as drawing the text fills it.
void BM_PictureCopy(benchmark::State& state) {
  for (auto _ : state) {
    IMAGE copy(Picture());
    benchmark::DoNotOptimize(copy.pixels());
  }
  PerPixel(state);
}

void BM_FreshWorkImage(benchmark::State& state) {
  for (auto _ : state) {
    IMAGE work(kWidth, kHeight);
    kit::FillPixels(work.pixels(), std::size_t(kPixels), 0);
    benchmark::DoNotOptimize(work.pixels());
  }
  PerPixel(state);
}

}  // namespace

BENCHMARK_CAPTURE(BM_DrawPictureText, Short, kShort, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawPictureText, ShortWrapped, kShort, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawPictureText, Long, kLong.c_str(), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawPictureText, LongWrapped, kLong.c_str(), true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawPictureText, Longest, kLongest.c_str(), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawPictureText, LongestWrapped, kLongest.c_str(), true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePassFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePassFloorByColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshWorkImage)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
