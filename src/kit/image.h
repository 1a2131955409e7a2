// SPDX-License-Identifier: MIT
// IMAGE: an off-screen picture with a drawing state of its own.
#pragma once

#include "kit/canvas.h"

class IMAGE : public kit::Canvas {
 public:
  // A new image: every pixel black, default drawing state. 0 x 0 is valid.
  // A size that cannot be allocated gives a 0 x 0 image.
  explicit IMAGE(int width = 0, int height = 0);
  // Same size, pixels and drawing state. The pixels are shared until either
  // image writes (see Canvas), so a copy costs no time and no memory.
  IMAGE(const IMAGE& other);
  IMAGE& operator=(const IMAGE& other);
  IMAGE(IMAGE&& other) noexcept;
  IMAGE& operator=(IMAGE&& other) noexcept;
  ~IMAGE();

  // New pixels in the background colour; the drawing state stays.
  // A zero or negative width or height does nothing. Returns false when the
  // pixels cannot be allocated (the image is then unchanged).
  bool Resize(int width, int height);

  // Whether this image and `other` share one buffer of pixels.
  bool SharesPixelsWith(const IMAGE& other) const { return pixels_ && pixels_ == other.pixels_; }

  // Takes `other`'s size and pixels, which it leaves 0 x 0; the drawing
  // state stays this image's.
  void TakePixels(IMAGE&& other) noexcept;

 private:
  void Release();
  void SwapPixels(IMAGE& other) noexcept;
};
