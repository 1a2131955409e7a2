// SPDX-License-Identifier: MIT
// Pictures read whole by gdk-pixbuf's loaders: every format the strip
// readers leave, each by the loader gdk-pixbuf itself would choose.
#pragma once

#include <cstdint>

#include "kit/picture/reader.h"
#include "kit/picture/source.h"

namespace kit::picture {

// Decodes `source`, read in order from its start, by the loader for its
// first bytes (the first frame of an animation), if it fits in `available`
// bytes, and gives its rows. NoReader (without a format) where no installed
// loader takes the file; NotAPicture for an empty, damaged or cut-off file
// or one without pixels; TooLarge where it does not fit; CannotOpen for a
// read error.
Opened ReadWithPixbuf(PictureSource& source, std::uint64_t available);

}  // namespace kit::picture
