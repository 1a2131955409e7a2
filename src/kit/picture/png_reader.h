// SPDX-License-Identifier: MIT
// PNG files decoded by libpng a strip of rows at a time, straight into COLORREF pixels.
#pragma once

#include <cstddef>
#include <memory>

#include "win32/types.h"

namespace kit::picture {

// A PNG file without interlacing read from its top row down, as gdk-pixbuf
// decodes it: palettes and grey expanded, 16-bit samples cut to their high
// byte, transparency blended over black.
class PngRows {
 public:
  // The PNG file open at `fd`, read from its start; nothing when it is not a
  // PNG or one left to gdk-pixbuf (interlaced, a header libpng finds fault with).
  static std::unique_ptr<PngRows> Open(int fd);
  ~PngRows();
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;

  long long width() const;
  long long height() const;

  // Decodes the next `count` rows into `pixels`, row r at pixels + r * stride
  // (in pixels), top bytes 0. False when the data is damaged or cut off, or
  // libpng warns: such a file is gdk-pixbuf's to judge, and the rows are not
  // to be used. The last row is followed by the file's end, checked too.
  bool Read(COLORREF* pixels, std::ptrdiff_t stride, int count, bool clearTop = true);

 private:
  struct Decoder;
  explicit PngRows(std::unique_ptr<Decoder> decoder);
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace kit::picture
