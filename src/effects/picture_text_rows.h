// SPDX-License-Identifier: MIT
// The picture text a range of rows at a time: the tiling worked out once for a picture's size, any rows drawn.
#pragma once

#include <cstddef>
#include <memory>

#include "effects/picture_text_ink.h"
#include "win32/types.h"

// DrawPictureText's result for a width x height picture, made a range of rows
// at a time from the same rows of the picture: the same pixels as the whole
// call, however the rows are split.
class PictureTextRows {
 public:
  // Lays `text` out over the picture's area, measured in a fresh image's
  // drawing state; the current target stays as it was.
  PictureTextRows(LPCWSTR text, bool wrap, int width, int height, PictureTextInk way = PictureTextInk::Bits);
  ~PictureTextRows();
  PictureTextRows(const PictureTextRows&) = delete;
  PictureTextRows& operator=(const PictureTextRows&) = delete;

  // Nothing to tile with (no text, one that measures 0, an empty picture):
  // DrawPictureText leaves its destination as it is.
  bool empty() const { return !ink_; }
  // The ink's strip could not be allocated: empty, and nothing is to be drawn.
  bool outOfMemory() const { return outOfMemory_; }
  // Whether Draw may be called from several threads at once (the ink is
  // made as bits, and nothing is drawn through the kit).
  bool drawsOnAnyThread() const;

  // Rows [from, to) of the result, the first `width` pixels of each (at most
  // the picture's width): row y made from the picture's row y at
  // picture + (y - from) * pictureStride into out + (y - from) * outStride.
  // `out` may be `picture`: each pixel is read before it is written. Where
  // the ink cannot be made as bits it is drawn through the kit, so calls are
  // made from one thread at a time. False when memory for that ran out.
  // `everyCore`: large ranges are shared out over the workers (kit/workers.h);
  // a caller whose other cores are busy with work of their own draws on its
  // own thread instead.
  bool Draw(const COLORREF* picture, std::ptrdiff_t pictureStride, COLORREF* out, std::ptrdiff_t outStride,
            int width, int from, int to, bool everyCore = true) const;

 private:
  struct Ink;
  bool DrawBands(Ink& ink, int first, int count) const;

  int width_ = 0, height_ = 0;
  bool outOfMemory_ = false;
  std::unique_ptr<Ink> ink_;
};
