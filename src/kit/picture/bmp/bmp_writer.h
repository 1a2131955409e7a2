// SPDX-License-Identifier: MIT
// Writing pixels as a 24-bit BMP file, the rows put in their places as they come.
#pragma once

#include <memory>

#include "kit/error.h"
#include "kit/picture/strip_writer.h"

namespace kit::picture {

// A `width` x `height` BMP (24 bits a pixel, no compression, rows bottom up as
// BMP readers expect) written into `fd`, which must be a regular file: the
// rows are written at their places in the file as they come, so nothing but
// one strip is held. The header matches gdk-pixbuf's BMP saver's.
ErrorOr<std::unique_ptr<StripWriter>> CreateBmpWriter(int fd, int width, int height);

}  // namespace kit::picture
