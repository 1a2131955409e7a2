// SPDX-License-Identifier: MIT
// JPEG through libjpeg-turbo: read a strip of rows at a time (a file with
// restart markers in bands on every core) and written as the rows come.
// Here: the strip reader, straight into COLORREF pixels.
#pragma once

#include <cstdint>
#include <span>

#include "kit/picture/reader.h"

namespace kit::picture {

bool IsJpeg(std::span<const std::uint8_t> head);

// A JPEG read from its top row down: grey and colour pictures in libjpeg's
// default decode (accurate DCT, smooth upsampling), which is gdk-pixbuf's:
// both give the same pixels, also for data libjpeg warns about and gets
// past. Left to gdk-pixbuf: CMYK, a header libjpeg finds fault with. A file
// that ends before its last row is cut off. A multi-scan (progressive) file
// is decoded whole into its coefficients first; HeldBytes tells how much
// that takes.
Opened OpenJpeg(PictureSource& source);

// What libjpeg keeps of a multi-scan picture of `width` x `height` pixels
// whose components are sampled as `samples` ({horizontal, vertical} per
// component, at most 4), with room for the rest of the decode: every
// coefficient of each component (64 of 2 bytes a block of 8 x 8, the blocks
// rounded up to whole sampling units), and the output side's rows.
std::uint64_t MultiScanBytes(long long width, long long height, std::span<const std::pair<int, int>> samples);

}  // namespace kit::picture
