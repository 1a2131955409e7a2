// SPDX-License-Identifier: MIT
// The PNG writer's row filters against the filters written out literally: each
// filter by its definition, and the adaptive choice by filtering the row all
// five ways and keeping the one with the smallest sum of magnitudes (the
// earlier of a tie), as libpng does.
#include "kit/picture/png/png_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using kit::picture::PngFilter;
using Bytes = std::vector<std::uint8_t>;

// One filter by its definition, byte by byte: a is the byte a pixel to the
// left, b the byte above, c the byte above a (0 outside the picture).
Bytes Literal(int type, const Bytes& cur, const Bytes& prev) {
  Bytes out{std::uint8_t(type)};
  for (std::size_t i = 0; i < cur.size(); ++i) {
    const int x = cur[i], a = i >= 3 ? cur[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
    int predicted = 0;
    switch (type) {
      case 1: predicted = a; break;
      case 2: predicted = b; break;
      case 3: predicted = (a + b) / 2; break;
      case 4: {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
    }
    out.push_back(std::uint8_t(x - predicted));
  }
  return out;
}

// The five rows made, summed, the smallest kept.
Bytes LiteralAdaptive(const Bytes& cur, const Bytes& prev) {
  Bytes best;
  long bestSum = -1;
  for (int type = 0; type < 5; ++type) {
    Bytes row = Literal(type, cur, prev);
    long sum = 0;
    for (std::size_t i = 1; i < row.size(); ++i) sum += std::abs(int(std::int8_t(row[i])));
    if (bestSum < 0 || sum < bestSum) bestSum = sum, best = std::move(row);
  }
  return best;
}

Bytes Fast(PngFilter filter, const Bytes& cur, const Bytes& prev) {
  Bytes out(cur.size() + 1, 0xEE);
  kit::picture::FilterRow(filter, cur.data(), prev.data(), cur.size(), out.data());
  return out;
}

using Maker = std::function<std::uint8_t(std::size_t i, std::mt19937&)>;

TEST(PngFilter, EveryFilterAndTheAdaptiveChoiceMatchTheirLiteralForm) {
  const struct {
    const char* name;
    Maker cur, prev;
  } kinds[] = {
      {"random", [](std::size_t, std::mt19937& r) { return std::uint8_t(r()); },
       [](std::size_t, std::mt19937& r) { return std::uint8_t(r()); }},
      {"flat", [](std::size_t, std::mt19937&) { return std::uint8_t(77); },
       [](std::size_t, std::mt19937&) { return std::uint8_t(77); }},
      {"first row of a flat picture (ties: None and Up, Sub and Paeth)",
       [](std::size_t, std::mt19937&) { return std::uint8_t(200); }, [](std::size_t, std::mt19937&) { return std::uint8_t(0); }},
      {"first row, all zero (every filter ties)", [](std::size_t, std::mt19937&) { return std::uint8_t(0); },
       [](std::size_t, std::mt19937&) { return std::uint8_t(0); }},
      {"horizontal gradient", [](std::size_t i, std::mt19937&) { return std::uint8_t(i * 5); },
       [](std::size_t i, std::mt19937&) { return std::uint8_t(i * 5); }},
      {"vertical gradient", [](std::size_t, std::mt19937&) { return std::uint8_t(131); },
       [](std::size_t, std::mt19937&) { return std::uint8_t(128); }},
      {"diagonal gradient", [](std::size_t i, std::mt19937&) { return std::uint8_t(i / 3 * 4 + 9); },
       [](std::size_t i, std::mt19937&) { return std::uint8_t(i / 3 * 4 + 5); }},
      {"the extremes (magnitude 128)", [](std::size_t i, std::mt19937&) { return std::uint8_t(i % 2 ? 255 : 0); },
       [](std::size_t i, std::mt19937&) { return std::uint8_t(i % 3 ? 128 : 0); }},
      {"noise on a photo", [](std::size_t i, std::mt19937& r) { return std::uint8_t(100 + i % 40 + r() % 9); },
       [](std::size_t i, std::mt19937& r) { return std::uint8_t(100 + i % 40 + r() % 9); }},
  };
  std::mt19937 random(2027);
  for (const auto& kind : kinds) {
    for (std::size_t width = 1; width <= 67; ++width) {
      SCOPED_TRACE(::testing::Message() << kind.name << ", " << width << " pixels");
      Bytes cur(width * 3), prev(width * 3);
      for (std::size_t i = 0; i < cur.size(); ++i) cur[i] = kind.cur(i, random), prev[i] = kind.prev(i, random);
      EXPECT_EQ(Fast(PngFilter::Adaptive, cur, prev), LiteralAdaptive(cur, prev));
      const PngFilter fixed[] = {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth};
      for (int type = 0; type < 5; ++type) EXPECT_EQ(Fast(fixed[type], cur, prev), Literal(type, cur, prev)) << type;
    }
  }
}

TEST(PngFilter, TheAdaptiveChoiceFollowsTheRow) {
  // The literal choice for rows made to favour each filter in turn, so that
  // the comparison above is not won by one filter alone.
  const std::size_t n = 3 * 40;
  Bytes prev(n), sub(n), up(n), flatAbove(n, 90);
  for (std::size_t i = 0; i < n; ++i) {
    prev[i] = std::uint8_t((i * 37) ^ (i >> 2) * 11);
    sub[i] = std::uint8_t(i / 3 * 3);  // each pixel a step brighter, unlike the row above
    up[i] = std::uint8_t(prev[i] + 1);
  }
  EXPECT_EQ(Fast(PngFilter::Adaptive, sub, prev)[0], 1);
  EXPECT_EQ(Fast(PngFilter::Adaptive, up, prev)[0], 2);
  EXPECT_EQ(Fast(PngFilter::Adaptive, Bytes(n, 0), Bytes(n, 0))[0], 0) << "a tie goes to the earlier filter";
  EXPECT_EQ(Fast(PngFilter::Adaptive, Bytes(n, 3), Bytes(n, 0))[0], 1) << "Sub and Paeth tie on a first row";
  Bytes ramp(n);
  for (std::size_t i = 0; i < n; ++i) ramp[i] = std::uint8_t(90 + i / 3);
  const std::uint8_t chosen = Fast(PngFilter::Adaptive, ramp, flatAbove)[0];
  EXPECT_EQ(chosen, LiteralAdaptive(ramp, flatAbove)[0]);
  EXPECT_NE(chosen, 0);
}

}  // namespace
