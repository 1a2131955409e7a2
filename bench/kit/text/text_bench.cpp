// SPDX-License-Identifier: MIT
// Text of the longest length the program takes (1023 units), measured and
// drawn: at 16 px in "System" (the default style, Chinese and Latin) and at
// 50 px in "Impact" (the 3D text's style), on an image exactly its size as
// the renderers draw it; and the font set-up that the first text pays once.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>

#include <string>

#include "kit/kit.h"
#include "kit/text/font_match.h"

namespace {

constexpr std::size_t kLongest = 1023;

std::u16string LongText(const std::u16string& pattern) {
  std::u16string text;
  while (text.size() < kLongest) text += pattern[text.size() % pattern.size()];
  return text;
}

const std::u16string kMenuMix = LongText(u"按1测试渐变色文字，按2测试用不同颜色的文字显示图像，按3测试3D文字 Latin 123 ");
const std::u16string kLatin = LongText(u"The quick brown fox jumps over the lazy dog, 0123456789. ");
const std::u16string kImpactMix = LongText(u"Impact 3D 中文可能效果不佳 ");

void SetStyle(const char16_t* face, int height) {
  if (face) kit::SetFont(height, 0, face);
}

void Measure(benchmark::State& state, const char16_t* face, int height, const std::u16string* text) {
  IMAGE image;
  kit::SelectTarget(&image);
  SetStyle(face, height);
  benchmark::DoNotOptimize(kit::TextWidth(text->c_str()));  // the first pass fills the caches
  for (auto _ : state) benchmark::DoNotOptimize(kit::TextWidth(text->c_str()));
  state.SetItemsProcessed(state.iterations() * std::int64_t(text->size()));
  kit::SelectTarget(nullptr);
}

void Draw(benchmark::State& state, const char16_t* face, int height, const std::u16string* text) {
  IMAGE probe;
  kit::SelectTarget(&probe);
  SetStyle(face, height);
  IMAGE image(kit::TextWidth(text->c_str()), kit::TextHeight(text->c_str()));
  kit::SelectTarget(&image);
  SetStyle(face, height);
  kit::DrawText(text->c_str());
  for (auto _ : state) {
    kit::MoveTo(0, 0);
    kit::DrawText(text->c_str());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(text->size()));
  state.counters["width"] = image.width();
  kit::SelectTarget(nullptr);
}

// A style met for the first time: faces opened at its height, every glyph
// made. Each iteration takes a height not used before.
void FirstMeasure(benchmark::State& state, const char16_t* face, const std::u16string* text) {
  IMAGE image;
  kit::SelectTarget(&image);
  int height = 100;
  for (auto _ : state) {
    kit::SetFont(++height, 0, face);
    benchmark::DoNotOptimize(kit::TextWidth(text->c_str()));
  }
  kit::SelectTarget(nullptr);
}

// The configuration the first text of a process makes: the system's files
// parsed, the kit's rules, the font caches read.
void FontConfiguration(benchmark::State& state) {
  for (auto _ : state) {
    FcConfig* config = kit::fonts::LoadFontConfiguration();
    benchmark::DoNotOptimize(config);
    if (config) FcConfigDestroy(config);
  }
}

BENCHMARK(FontConfiguration)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstMeasure, System_Chinese, u"System", &kMenuMix)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstMeasure, Impact_Latin, u"Impact", &kLatin)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Measure, System16_Chinese, nullptr, 16, &kMenuMix);
BENCHMARK_CAPTURE(Draw, System16_Chinese, nullptr, 16, &kMenuMix);
BENCHMARK_CAPTURE(Measure, Impact50_Latin, u"Impact", 50, &kLatin);
BENCHMARK_CAPTURE(Draw, Impact50_Latin, u"Impact", 50, &kLatin);
BENCHMARK_CAPTURE(Measure, Impact50_Chinese, u"Impact", 50, &kImpactMix);
BENCHMARK_CAPTURE(Draw, Impact50_Chinese, u"Impact", 50, &kImpactMix);

}  // namespace

BENCHMARK_MAIN();
