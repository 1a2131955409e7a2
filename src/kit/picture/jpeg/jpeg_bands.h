// SPDX-License-Identifier: MIT
// JPEG files with restart markers decoded in bands of MCU rows side by side, with libjpeg-turbo's own pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/picture/jpeg/jpeg_band_source.h"
#include "win32/types.h"

namespace kit::picture {

// A baseline JPEG whose entropy-coded data is cut by restart markers into
// segments that decode on their own (the DC predictors start again at each
// one). Wherever a segment begins an MCU row, the rows below can be decoded
// apart from the rows above: a band is such a run of MCU rows, decoded by
// libjpeg-turbo from a small stream of its own (the file's tables, the
// frame's height cut to the band's, the band's segments with their markers
// renumbered from the first, the end marker). The band is decoded with an
// MCU row of its neighbours' on each side, since smooth upsampling of
// subsampled chroma reads the chroma rows around a row, and only its own
// rows are kept: the pixels are those of the whole file's decode.
class JpegBands final : public JpegBandSource {
 public:
  using ReadAt = JpegReadAt;

  // The file of `size` bytes read through `read` (nothing is kept of it but
  // the positions of its markers), or nothing when it cannot be
  // split: no restart markers, segments that never start an MCU row where a
  // band could, a progressive or arithmetic-coded file, more than one scan,
  // markers missing, out of order or not where the frame says. Such a file
  // is decoded in one pass as before.
  static std::unique_ptr<JpegBands> Open(ReadAt read, std::uint64_t size);
  // The same for a regular file open at `fd`, read with pread.
  static std::unique_ptr<JpegBands> Open(int fd);
  ~JpegBands() override;
  JpegBands(const JpegBands&) = delete;
  JpegBands& operator=(const JpegBands&) = delete;

  int width() const override { return width_; }
  int height() const override { return height_; }
  int components() const override { return components_; }
  int bandRows() const override { return bandRows_; }
  int bands() const override { return bands_; }
  bool Decode(int band, COLORREF* pixels, std::ptrdiff_t stride) const override;

 private:
  JpegBands() = default;
  bool Find(std::uint64_t size);

  ReadAt read_;
  int width_ = 0, height_ = 0, components_ = 0;
  int mcuRows_ = 0, mcuHeight_ = 0;
  int unitMcuRows_ = 0;     // MCU rows from one band start to the next possible one
  int bandUnits_ = 0;       // units in a band
  int bandRows_ = 0, bands_ = 0;
  int segmentsPerUnit_ = 0;
  std::vector<std::uint8_t> header_;  // the file up to its entropy-coded data
  std::size_t heightAt_ = 0;          // where the frame's height is in header_
  // Where segment s begins in the file, for every segment, and where the
  // last one ends (its end marker): segment s ends 2 bytes before
  // starts_[s + 1] (its restart marker), the last at end_.
  std::vector<std::uint64_t> starts_;
  std::uint64_t end_ = 0;
};

}  // namespace kit::picture
