// SPDX-License-Identifier: MIT
// Rows of pixels between gdk-pixbuf's byte order (R, G, B[, A]) and COLORREF.
#pragma once

#include <cstdint>

#include "win32/types.h"

namespace kit::picture {

void RgbToPixels(const std::uint8_t* rgb, COLORREF* out, int count);
// Non-premultiplied alpha, blended over black.
void RgbaOverBlackToPixels(const std::uint8_t* rgba, COLORREF* out, int count);
void PixelsToRgb(const COLORREF* pixels, std::uint8_t* rgb, int count);

}  // namespace kit::picture
