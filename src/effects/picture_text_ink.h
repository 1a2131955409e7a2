// SPDX-License-Identifier: MIT
// The two ways the picture text makes its ink, for the tests to hold each
// against the straightforward form.
#pragma once

#include "kit/error.h"
#include "kit/image.h"
#include "win32/types.h"

enum class PictureTextInk {
  Bits,        // each distinct line's ink once, as bits (falls back to bands where it cannot)
  DrawnBands,  // lines drawn through the kit into strips of bands, a few at a time
};

// DrawPictureText, the ink made the given way.
kit::ErrorOr<void> DrawPictureTextWith(PictureTextInk way, IMAGE picture, LPCWSTR text, IMAGE* destination, bool wrap);
