// SPDX-License-Identifier: MIT
// A picture read from its top row down while the bands below are decoded ahead on the workers.
#pragma once

#include <cstddef>
#include <memory>

#include "kit/picture/reader.h"
#include "win32/types.h"

namespace kit::picture {

// A picture cut into bands of rows that decode apart from each other, each
// to the pixels the whole file's one-pass decode gives.
class BandSource {
 public:
  virtual ~BandSource() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Rows in each band; the last band may be shorter.
  virtual int bandRows() const = 0;
  virtual int bands() const = 0;
  // Decodes band `band` into `pixels` (row r at pixels + r * stride): R, G,
  // B and a pad byte in memory. False when its data is damaged. Safe to call
  // from several threads at once for different bands.
  virtual bool Decode(int band, COLORREF* pixels, std::ptrdiff_t stride) const = 0;
};

// The rows of `bands` handed out from the top as any reader's: the bands
// below the one being read are decoded ahead on the workers that are free
// (kit/strips.h), at most `ahead` at a time; a band no worker has begun when
// the reader reaches it is decoded on the reader's own thread, straight into
// the caller's rows when they are the whole band. Should a band turn out
// damaged, the file is read on from there by `onePass` (a reader of the same
// file from its top), which is the judge of what a damaged file gives: the
// rows above come out the same either way.
std::unique_ptr<RowReader> ReadInBands(std::unique_ptr<RowReader> onePass, std::unique_ptr<BandSource> bands,
                                       int ahead);

}  // namespace kit::picture
