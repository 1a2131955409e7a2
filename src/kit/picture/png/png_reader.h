// SPDX-License-Identifier: MIT
// PNG files decoded by libpng a strip of rows at a time, straight into COLORREF pixels.
#pragma once

#include <cstdint>
#include <span>

#include "kit/picture/reader.h"

namespace kit::picture {

bool IsPng(std::span<const std::uint8_t> head);

// A PNG without interlacing read from its top row down, as gdk-pixbuf
// decodes it: palettes and grey expanded, 16-bit samples cut to their high
// byte, transparency blended over black. Left to gdk-pixbuf: interlaced
// files, a header libpng warns about or finds fault with. Data damaged or
// cut off, up to the file's end chunk, is told as such.
Opened OpenPng(PictureSource& source);

}  // namespace kit::picture
