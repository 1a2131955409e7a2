// SPDX-License-Identifier: MIT
// The outline pass of the 3D text, on a prepared image.
#pragma once

// Replaces the ink on the current target (w x h pixels, every pixel black or
// not) by its edges in white: an ink pixel with a black neighbour above,
// below, left or right stays, and one with black to its right is widened by
// three pixels to the right. Everything else becomes black. Returns false,
// with the target untouched, when the edge table cannot be allocated.
bool DrawEdgeOutline(int w, int h);
