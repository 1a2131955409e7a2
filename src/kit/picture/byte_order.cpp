// SPDX-License-Identifier: MIT
#include "kit/picture/byte_order.h"

namespace kit::picture {
namespace {

// c * a / 255, rounded to nearest, for c and a in 0..255.
inline std::uint32_t Scale(std::uint32_t c, std::uint32_t a) {
  // Divides by 255 with shifts: 128 does the rounding, and adding t >> 8 makes up for dividing by
  // 256. For c = 200 and a = 128, t is 25728, the sum is 25828 and the result 100 (exactly
  // 100.39).
  const std::uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

}  // namespace

void RgbToPixels(const std::uint8_t* rgb, COLORREF* out, int count) {
  for (int i = 0; i < count; ++i, rgb += 3)
    out[i] = COLORREF(rgb[0]) | COLORREF(rgb[1]) << 8 | COLORREF(rgb[2]) << 16;
}

// Black adds nothing to the blend, so scaling each colour by its alpha is enough. The top byte
// stays 0.
void RgbaOverBlackToPixels(const std::uint8_t* rgba, COLORREF* out, int count) {
  for (int i = 0; i < count; ++i, rgba += 4) {
    const std::uint32_t a = rgba[3];
    out[i] = Scale(rgba[0], a) | Scale(rgba[1], a) << 8 | Scale(rgba[2], a) << 16;
  }
}

void PixelsToRgb(const COLORREF* pixels, std::uint8_t* rgb, int count) {
  for (int i = 0; i < count; ++i, rgb += 3) {
    const COLORREF c = pixels[i];
    rgb[0] = std::uint8_t(c);
    rgb[1] = std::uint8_t(c >> 8);
    rgb[2] = std::uint8_t(c >> 16);
  }
}

}  // namespace kit::picture
