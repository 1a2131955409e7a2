// SPDX-License-Identifier: MIT
// A JPEG cut into bands of rows that decode side by side: what the band reader asks of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "win32/types.h"

namespace kit::picture {

// Reads `size` bytes at `offset` of a file into `buffer`: how many came
// (fewer only at its end), -1 on an error. Called from several threads at once.
using JpegReadAt = std::function<std::ptrdiff_t(std::uint64_t offset, void* buffer, std::size_t size)>;

// A picture whose rows come in bands, each decoded by libjpeg-turbo from a
// stream of its own with the whole file's pixels.
class JpegBandSource {
 public:
  virtual ~JpegBandSource() = default;

  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual int components() const = 0;
  // Picture rows in each band, a multiple of the MCU's height; the last band may be shorter.
  virtual int bandRows() const = 0;
  virtual int bands() const = 0;

  // Decodes band `band` into `pixels` (its rows, row r at pixels + r *
  // stride): R, G, B and a pad byte in memory (JCS_EXT_RGBX), the pad byte
  // 0xFF, for grey and colour files; the four samples as libjpeg gives them
  // for CMYK ones. False when the band's data is damaged (libjpeg warned or
  // failed) or cannot be told: the one-pass decode is the judge of it and of
  // every band below. Safe to call from several threads at once.
  virtual bool Decode(int band, COLORREF* pixels, std::ptrdiff_t stride) const = 0;
};

// Decodes a band's stream of `size` bytes, a whole JPEG file of its own:
// `skip` rows passed over (the rows above the band's), then `rows` rows into
// `pixels`, whose width must be `expectedWidth`. False when libjpeg warns or
// fails, or the layout is not the expected one.
bool DecodeJpegBandStream(const std::uint8_t* data, std::size_t size, int skip, int rows, COLORREF* pixels,
                          std::ptrdiff_t stride, int expectedWidth);

}  // namespace kit::picture
