// SPDX-License-Identifier: MIT
// The picture text's top-left part for a picture of which only that part is
// at hand: the tiling laid out for the whole size, only the rows and columns
// of the part drawn.
#include <algorithm>

#include "effects/effects.h"
#include "effects/picture_text_rows.h"
#include "kit/target.h"

kit::ErrorOr<void> DrawPictureTextCorner(IMAGE corner, int width, int height, LPCWSTR text, IMAGE* destination,
                                         bool wrap) {
  const kit::TargetSaver saver;
  if (!destination || width <= 0 || height <= 0 || !text) return {};
  const int w = std::min(corner.width(), width), h = std::min(corner.height(), height);
  if (w <= 0 || h <= 0) return {};
  const PictureTextRows rows(text, wrap, width, height);
  if (rows.outOfMemory())
    return kit::Error::From(kit::ErrorKind::OutOfMemory);
  // Nothing to tile with: the destination keeps what it has.
  if (rows.empty()) return {};
  const int outWidth = std::min(w, destination->width());
  const int outHeight = std::min(h, destination->height());
  if (outWidth <= 0 || outHeight <= 0) return {};
  // Drawn in place where the corner is the destination's own pixels.
  const IMAGE* source = &corner;
  if (destination->SharesPixelsWith(corner)) {
    corner = IMAGE();
    source = destination;
  }
  COLORREF* out = destination->pixels();
  const COLORREF* in = source->pixels();
  if (!rows.Draw(in, source->width(), out, destination->width(), outWidth, 0, outHeight))
    return kit::Error::From(kit::ErrorKind::OutOfMemory);
  return {};
}
