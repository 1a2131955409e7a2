// SPDX-License-Identifier: MIT
// The picture text drawn the straightforward way, copy by copy and pixel by pixel: what the renderer must match.
#pragma once

#include "kit/image.h"
#include "win32/types.h"

// Every copy of the count drawn in turn onto a black work image of the
// picture's size (those that start below it too: the ink above their cells
// may still land in the last rows), then every pixel visited column by
// column, its colour fetched from the picture through the drawing target,
// and the work image copied to the destination. Slow on purpose: it takes
// no shortcut of the renderer's, so that it cannot share its faults.
void ReferencePictureText(IMAGE picture, LPCWSTR text, IMAGE* destination, bool wrap);
