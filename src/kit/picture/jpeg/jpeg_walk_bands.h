// SPDX-License-Identifier: MIT
// JPEG files without restart markers decoded in bands of MCU rows side by side, with libjpeg-turbo's own pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/picture/jpeg/jpeg_band_source.h"
#include "kit/picture/jpeg/jpeg_walk.h"

namespace kit::picture {

// A baseline JPEG of one scan without restart markers, whose MCU rows'
// starts a walk of its Huffman codes has found (jpeg_walk.h). A band is a
// run of MCU rows, decoded by libjpeg-turbo from a stream of its own: the
// file's headers with the frame's height cut to the band's, one MCU row
// written here whose DC differences take each component's predictor from 0
// to its value at the band's start and whose length brings the codes to the
// bit the band's first code begins at, then the file's own entropy-coded
// bytes of the band verbatim, the end marker. Where chroma is subsampled
// vertically the band is decoded with an MCU row of its neighbours' on each
// side, and only its own rows are kept: the pixels are those of the whole
// file's decode.
class JpegWalkBands final : public JpegBandSource {
 public:
  struct Options {
    const JpegWalkPlan* plan;  // the walk's own plan when null
    int bandMcuRows;           // MCU rows a band: from the picture when 0
  };

  // The file of `size` bytes read through `read` (nothing is kept of it but
  // its headers and its rows' starts), or nothing for a file the walk does
  // not take (JpegScan::Parse), or one that would be a single band.
  static std::unique_ptr<JpegWalkBands> Open(JpegReadAt read, std::uint64_t size,
                                             const Options& options = Options{nullptr, 0});
  // The same for a regular file open at `fd`, read with pread.
  static std::unique_ptr<JpegWalkBands> Open(int fd, const Options& options = Options{nullptr, 0});
  ~JpegWalkBands() override;
  JpegWalkBands(const JpegWalkBands&) = delete;
  JpegWalkBands& operator=(const JpegWalkBands&) = delete;

  int width() const override { return scan_->width; }
  int height() const override { return scan_->height; }
  int components() const override { return scan_->components; }
  int bandRows() const override { return bandMcuRows_ * scan_->mcuHeight; }
  int bands() const override { return bands_; }
  // A band whose rows the walk did not reach (the data is damaged or cut
  // off before them) or whose lead-in row cannot be written with the
  // file's tables fails: the one-pass decode tells what it holds.
  bool Decode(int band, COLORREF* pixels, std::ptrdiff_t stride) const override;

  // MCU rows whose starts the walk found, and whether the end of the last
  // as well (the data whole up to its end marker).
  int foundRows() const { return int(walk_.rows.size()); }
  bool whole() const { return int(walk_.rows.size()) == scan_->mcuRows + 1 && walk_.endsWell; }

  // The lead-in MCU row for a band starting at `start`: its bits, stuffed,
  // up to and with the rest of the start's byte. False when the tables
  // lack the codes it needs.
  static bool LeadIn(const JpegScan& scan, const JpegRowStart& start, std::vector<std::uint8_t>& out);

 private:
  JpegWalkBands() = default;

  JpegReadAt read_;
  std::unique_ptr<JpegScan> scan_;
  JpegWalk walk_;
  int bandMcuRows_ = 0, bands_ = 0;
};

}  // namespace kit::picture
