// SPDX-License-Identifier: MIT
// Picture files in the formats whose encoders need the whole picture at once, through gdk-pixbuf's savers.
#pragma once

#include <memory>
#include <string>

#include "kit/error.h"
#include "kit/picture/strip_writer.h"

namespace kit::picture {

// A writer that gathers the rows into the 24-bit RGB pixbuf gdk-pixbuf's
// saver `format` (its name: "webp", "avif", "ico", ...) takes, and encodes
// it into `fd` at Finish with the saver's default settings (its "quality"
// option `quality` when that is not 0). OutOfMemory when the pixbuf cannot be
// had.
ErrorOr<std::unique_ptr<StripWriter>> CreatePixbufWriter(int fd, int width, int height, const std::string& format,
                                                         int quality = 0);

}  // namespace kit::picture
