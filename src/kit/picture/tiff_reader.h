// SPDX-License-Identifier: MIT
// TIFF files read a band of strips or tiles at a time through libtiff.
#pragma once

#include <cstdint>
#include <span>

#include "kit/picture/reader.h"

namespace kit::picture {

bool IsTiff(std::span<const std::uint8_t> head);

// A TIFF read through libtiff's RGBA interface (the one gdk-pixbuf's decoder
// uses, so the colours are its), one band of strips or one row of tiles at
// a time: its first directory, in the top-left orientation. Left to
// gdk-pixbuf: other orientations, a band of over 64 MB (one strip for the
// whole of a large picture), a file libtiff cannot open or convert. A strip
// or tile past the file's end makes it cut off, told before any row is read.
// It is read out of order: a pipe is read into memory first.
Opened OpenTiff(PictureSource& source);

}  // namespace kit::picture
