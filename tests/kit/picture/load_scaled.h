// SPDX-License-Identifier: MIT
// For tests: the picture load with a size asked for, scaled as gdk-pixbuf scales.
#pragma once

#include "kit/error.h"
#include "win32/types.h"

class IMAGE;

namespace kit {

// LoadPicture with a size: width and height 0 mean the picture's own; a
// non-zero one scales the loaded picture to it (gdk-pixbuf's bilinear
// scaler), and an image given `resize` takes the picture's (scaled) size
// whatever it had. The errors are LoadPicture's, also BadRequest for a
// negative size and TooLarge for a size asked for that would not fit.
ErrorOr<void> LoadPictureScaled(IMAGE* image, LPCWSTR path, int width, int height, bool resize);

}  // namespace kit
