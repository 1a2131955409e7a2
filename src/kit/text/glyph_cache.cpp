// SPDX-License-Identifier: MIT
#include "kit/text/glyph_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kit::fonts {

// Turns bitmaps into horizontal runs of ink and leans those runs for a simulated italic. ReadInk
// replaces a glyph's ink and box size but leaves its advance, left and top alone. Slant works from
// top and rows, so both must be set before it runs.
bool ReadInk(const BitmapView& bitmap, bool widen, Glyph& glyph) {
  glyph.ink.clear();
  glyph.columns = glyph.rows = 0;
  constexpr int kLargest = 16000;  // room left in 16 bits for widening and slanting
  if (bitmap.width <= 0 || bitmap.rows <= 0 || !bitmap.buffer) return true;
  if (bitmap.width > kLargest || bitmap.rows > kLargest) return false;

  // Rounded up, so 256 levels give 128 and 2 levels give 1.
  const int threshold = (bitmap.levels + 1) / 2;
  auto inked = [&](const unsigned char* row, int x) {
    return bitmap.gray ? row[x] >= threshold : (row[x >> 3] >> (7 - (x & 7))) & 1;
  };
  const int stride = std::abs(bitmap.pitch);
  for (int y = 0; y < bitmap.rows; ++y) {
    // With 10 rows and a negative pitch, row 0 is read from stored row 9.
    const int stored = bitmap.pitch < 0 ? bitmap.rows - 1 - y : y;
    const unsigned char* row = bitmap.buffer + std::size_t(stored) * std::size_t(stride);
    for (int x = 0; x < bitmap.width;) {
      if (!inked(row, x)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < bitmap.width && inked(row, x)) ++x;
      // Widened runs may touch the next one; drawing both is harmless.
      glyph.ink.push_back({std::int16_t(y), std::int16_t(start), std::int16_t(x - start + (widen ? 1 : 0))});
    }
  }
  glyph.columns = bitmap.width + (widen ? 1 : 0);
  glyph.rows = bitmap.rows;
  return true;
}

void Slant(Glyph& glyph) {
  if (glyph.ink.empty()) return;
  constexpr double kSlope = 0.2126;  // tan 12 degrees
  auto shiftOf = [&](int row) { return int(std::floor((glyph.top - row - 0.5) * kSlope + 0.5)); };
  const int first = shiftOf(0), last = shiftOf(glyph.rows - 1);  // the top row moves furthest right
  // Taking off the bottom row's shift keeps columns counted from the box's new left edge. With top
  // 10 and 14 rows the shifts run from 2 to -1: the top row moves 3 columns within the box, left
  // drops by 1 and columns grows by 3.
  for (InkRun& run : glyph.ink) run.column = std::int16_t(run.column + shiftOf(run.row) - last);
  glyph.left += last;
  glyph.columns += first - last;
}

}  // namespace kit::fonts
