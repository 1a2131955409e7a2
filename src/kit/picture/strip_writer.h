// SPDX-License-Identifier: MIT
// Writing a picture file strip by strip, top row first, without the whole picture in memory.
#pragma once

#include <cstddef>
#include <memory>

#include "kit/error.h"
#include "win32/types.h"

namespace kit::picture {

// Whole rows of a picture: `rows` rows of the picture's width in COLORREF
// pixels, row r at pixels + r * stride.
struct Strip {
  const COLORREF* pixels = nullptr;
  std::ptrdiff_t stride = 0;
  int rows = 0;
};

// An encoder that takes a picture's rows in order, as strips of any height,
// and writes the file's bytes to a file descriptor as it goes. The pixels of
// a strip are not used once Write returns. After the picture's last row,
// Finish writes what remains; the file is whole only when it succeeds. A
// writer dropped before that leaves a partial file for its owner to remove.
class StripWriter {
 public:
  virtual ~StripWriter() = default;
  virtual ErrorOr<void> Write(const Strip& strip) = 0;
  virtual ErrorOr<void> Finish() = 0;
};

}  // namespace kit::picture
