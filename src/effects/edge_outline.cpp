// SPDX-License-Identifier: MIT
#include "effects/edge_outline.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "kit/kit.h"

namespace {

constexpr COLORREF kBlack = 0;
constexpr COLORREF kWhite = 0xFFFFFF;

// One edge pixel and which of its neighbours read black.
struct EdgePixel {
  std::int32_t x;
  std::int32_t y;
  std::uint8_t top;
  std::uint8_t bottom;
  std::uint8_t left;
  std::uint8_t right;
};

}  // namespace

bool DrawEdgeOutline(int w, int h) {
  // Room for every pixel being an edge pixel, so appending never allocates.
  const std::size_t capacity = w > 0 && h > 0 ? std::size_t(w) * std::size_t(h) : 0;
  EdgePixel* edges = new (std::nothrow) EdgePixel[capacity];
  if (!edges) return false;
  for (std::size_t i = 0; i < capacity; ++i) edges[i].top = edges[i].bottom = edges[i].left = edges[i].right = 0;
  std::size_t count = 0;

  // Column by column. All four neighbours are read for every ink pixel; one
  // beyond the border reads kOutside and so never counts as black.
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      if (kit::ReadPixel(x, y) == kBlack) continue;
      EdgePixel& e = edges[count];
      if (kit::ReadPixel(x, y - 1) == kBlack) e.top = 1;
      if (kit::ReadPixel(x, y + 1) == kBlack) e.bottom = 1;
      if (kit::ReadPixel(x - 1, y) == kBlack) e.left = 1;
      if (kit::ReadPixel(x + 1, y) == kBlack) e.right = 1;
      if (e.top | e.bottom | e.left | e.right) {
        e.x = x;
        e.y = y;
        ++count;
      }
    }
  }

  kit::ClearTarget();
  for (std::size_t i = 0; i < count; ++i) {
    const EdgePixel& e = edges[i];
    kit::WritePixel(e.x, e.y, kWhite);
    if (e.right) {
      kit::WritePixel(e.x + 1, e.y, kWhite);
      kit::WritePixel(e.x + 2, e.y, kWhite);
      kit::WritePixel(e.x + 3, e.y, kWhite);
    }
  }

  delete[] edges;
  return true;
}
