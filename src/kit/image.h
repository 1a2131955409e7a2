// IMAGE: an off-screen picture with a drawing state of its own.
#pragma once

#include "kit/canvas.h"

class IMAGE : public kit::Canvas {
 public:
  // A new image: every pixel black, default drawing state. 0 x 0 is valid.
  // A size that cannot be allocated gives a 0 x 0 image.
  explicit IMAGE(int width = 0, int height = 0);
  IMAGE(const IMAGE& other);             // same size and pixels, pixels of its own
  IMAGE& operator=(const IMAGE& other);  // pixels and drawing state
  IMAGE(IMAGE&& other) noexcept;
  IMAGE& operator=(IMAGE&& other) noexcept;
  ~IMAGE();

  // New pixels in the background colour; the drawing state stays.
  // A zero or negative width or height does nothing. Returns false when the
  // pixels cannot be allocated (the image is then unchanged).
  bool Resize(int width, int height);

 private:
  void Release();
};
