// SPDX-License-Identifier: MIT
// TIFF files read a band of strips or tiles at a time through libtiff.
#pragma once

#include <cstdint>
#include <span>

#include "kit/picture/reader.h"

namespace kit::picture {

bool IsTiff(std::span<const std::uint8_t> head);

// A TIFF read from its top row down, its first directory, in the top-left
// orientation, with the colours of libtiff's RGBA interface (the one
// gdk-pixbuf's decoder uses). 8-bit RGB, RGBA and grey, interleaved, in
// strips: a row at a time, however tall the strips (gdk-pixbuf writes one
// strip for the whole picture). Every other layout libtiff converts: a band
// of strips or one row of tiles at a time, through the RGBA interface. Left
// to gdk-pixbuf: other orientations, such a band of over 64 MB, a file
// libtiff cannot open or convert. A strip or tile past the file's end makes
// it cut off, told before any row is read. It is read out of order: a pipe
// is read into memory first.
Opened OpenTiff(PictureSource& source);

}  // namespace kit::picture
