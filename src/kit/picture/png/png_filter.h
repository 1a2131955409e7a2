// SPDX-License-Identifier: MIT
// The PNG row filters of the PNG writer. Internal to the writer; its tests reach in here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/picture/png/png_writer.h"

namespace kit::picture {

// Filters one row of `n` bytes (3 a pixel) with `prev` the row above (zeros
// for the first row) into out[0] (the filter's number) and out[1..n].
// Adaptive: the filter whose bytes, read as signed values, have the smallest
// sum of magnitudes, the earlier of a tie (None, Sub, Up, Average, Paeth), as
// libpng chooses; the five sums are taken in one pass over the row and only
// the chosen filter's bytes are written.
void FilterRow(PngFilter filter, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out);

}  // namespace kit::picture
