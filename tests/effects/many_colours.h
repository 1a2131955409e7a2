// SPDX-License-Identifier: MIT
// The effects tests' picture: many colours, with black patches in it.
#pragma once

#include "kit/image.h"

namespace effects_fixtures {

inline IMAGE Picture(int width, int height) {
  IMAGE picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const COLORREF c = (COLORREF(x) * 2654435761u ^ COLORREF(y) * 40503u) >> 7 & 0xFFFFFF;
      picture.at(x, y) = (x / 5 + y / 7) % 11 == 0 ? 0 : c | 0x000100;
    }
  return picture;
}

}  // namespace effects_fixtures
