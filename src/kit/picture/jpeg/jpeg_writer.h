// SPDX-License-Identifier: MIT
// Writing pixels as a JPEG file through libjpeg-turbo's scanline writes, as the rows come.
#pragma once

#include <memory>

#include "kit/error.h"
#include "kit/picture/strip_writer.h"

namespace kit::picture {

// gdk-pixbuf's JPEG saver's quality when given none, which the program's
// saves keep: the files are what they were when gdk-pixbuf wrote them.
constexpr int kJpegQuality = 75;

// A `width` x `height` baseline JPEG (libjpeg's defaults at `quality`, 1 to
// 100: YCbCr with 2 x 2 chroma subsampling) written into `fd` as the rows
// come; libjpeg holds a few rows of its own, never the picture.
ErrorOr<std::unique_ptr<StripWriter>> CreateJpegWriter(int fd, int width, int height, int quality = kJpegQuality);

}  // namespace kit::picture
