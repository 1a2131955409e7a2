// SPDX-License-Identifier: MIT
// BMP: read a strip of rows at a time and written as the rows come, without a library.
// Here: the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kit/picture/reader.h"

namespace kit::picture {

bool IsBmp(std::span<const std::uint8_t> head);
// Whether the rows are stored bottom first (most BMP files): read top first,
// the file is read out of order.
bool BmpSeeks(std::span<const std::uint8_t> head);
// Why a BMP starting with `head` (of `fileSize` bytes, 0 when not known) is
// damaged before anything else is read: a header of a size no BMP has, a
// palette of over 256 colours, or pixels said to start past the file's end (gdk-pixbuf's decoder would take
// either for the memory to ask for). Nothing when it is not known to be.
std::optional<std::string> BmpHeaderFault(std::span<const std::uint8_t> head, std::uint64_t fileSize);

// An uncompressed BMP with a Windows header of 40 bytes or more: 1, 4 and
// 8-bit palettes, 16 and 32-bit pixels (5-5-5, or colour masks of 4 bits or
// more each after a 40-byte header), 24-bit; bottom-up or top-down. The
// pixels are gdk-pixbuf's: a 32-bit file's fourth byte is not alpha, an
// index beyond the palette is black, masks of fewer than 8 bits repeat their
// bits and wider ones keep their top 8. Left to gdk-pixbuf: compressed
// files, OS/2 headers, colour masks in a larger header, a palette or data
// placed where gdk-pixbuf would not look. A file too short for its rows is
// cut off, told before any row is read.
Opened OpenBmp(PictureSource& source);

}  // namespace kit::picture
