// SPDX-License-Identifier: MIT
// A picture read from its top row down while the bands below are decoded ahead on the workers.
#pragma once

#include <cstddef>
#include <memory>

#include "kit/picture/jpeg/jpeg_band_source.h"
#include "kit/picture/reader.h"
#include "win32/types.h"

namespace kit::picture {

// The rows of `bands` (a JPEG's cut at its restart markers, jpeg_bands.h,
// or where the walk of its codes finds its MCU rows, jpeg_walk_bands.h)
// handed out from the top as any reader's: the bands
// below the one being read are decoded ahead on the workers that are free
// (kit/strips.h), at most `ahead` at a time; a band no worker has begun when
// the reader reaches it is decoded on the reader's own thread, straight into
// the caller's rows when they are the whole band. Should a band turn out
// damaged, the file is read on from there by `onePass` (a reader of the same
// file from its top), which is the judge of what a damaged file gives: the
// rows above come out the same either way.
std::unique_ptr<RowReader> ReadInBands(std::unique_ptr<RowReader> onePass, std::unique_ptr<JpegBandSource> bands,
                                       int ahead);

}  // namespace kit::picture
