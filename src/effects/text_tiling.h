// SPDX-License-Identifier: MIT
// How many copies of a text the picture text draws to cover an image.
#pragma once

#include <cstdint>

// (height / th + 1) * (width / tw + 1) for a text of tw x th pixels (both
// above 0) on a width x height image, in 64 bits: a large picture and a
// narrow text overflow an int (and a one-pixel text on the widest image
// overflows even a factor).
inline std::int64_t CopiesToCover(int width, int height, int tw, int th) {
  return (std::int64_t(height / th) + 1) * (std::int64_t(width / tw) + 1);
}
