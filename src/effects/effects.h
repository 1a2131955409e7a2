// SPDX-License-Identifier: MIT
// The three text effects. Each draws onto the current target (or, for the
// picture text, into `destination`) and leaves the current target as it found it.
// Each fails only when its work images cannot be allocated (OutOfMemory); the
// target may then hold part of the result.
#pragma once

#include "kit/error.h"
#include "kit/image.h"
#include "win32/types.h"

// The text on white at the top-left corner, ink shaded from black towards
// blue by column.
kit::ErrorOr<void> DrawGradientText(LPCWSTR text);

// The text tiled over the picture's area, ink in the picture's colours, the
// rest black; the result goes into `destination` at (0, 0).
kit::ErrorOr<void> DrawPictureText(IMAGE picture, LPCWSTR text, IMAGE* destination, bool wrap);

// The top-left part of DrawPictureText's result for a `width` x `height`
// picture whose top-left part is `corner`: the pixels the whole call gives
// there (the tiling is the whole picture's), into `destination` at (0, 0),
// cut to the corner and the destination.
kit::ErrorOr<void> DrawPictureTextCorner(IMAGE corner, int width, int height, LPCWSTR text, IMAGE* destination,
                                         bool wrap);

// The outline of the text in Impact 50, white on black, right-hand edges
// widened to four pixels, copied to (20, 20).
kit::ErrorOr<void> Draw3DText(LPCWSTR text);
