// SPDX-License-Identifier: MIT
// Writing pixels as a TIFF file through libtiff, strip by strip as the rows come.
#pragma once

#include <memory>

#include "kit/error.h"
#include "kit/picture/strip_writer.h"

namespace kit::picture {

// A `width` x `height` 8-bit RGB TIFF, deflate-compressed as gdk-pixbuf's TIFF
// saver writes it (zlib's default level), in strips of about 256 KB of rows,
// written into `fd` (a regular file: libtiff seeks back for the directory) as
// the rows come: two strips a core are gathered, deflated side by side and
// written in order. Pictures beyond 4 GB of pixels are written as BigTIFF.
ErrorOr<std::unique_ptr<StripWriter>> CreateTiffWriter(int fd, int width, int height);

}  // namespace kit::picture
