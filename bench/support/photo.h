// SPDX-License-Identifier: MIT
// What the picture benchmarks share: a folder of their own in the temporary
// folder, and the photo-like picture they load and save.
#pragma once

#include <string>

// A new folder `$TMPDIR/NAME-XXXXXX` (or under /tmp); the run ends if it cannot be made.
std::string MakeBenchFolder(const char* name);

// Writes a width x height JPEG at `quality` to `path`: gradients crossed with a
// fine pattern, a photo's worth of detail for the entropy coder, not a flat
// colour. The run ends if it cannot be written.
void WritePhoto(const std::string& path, int width, int height, int quality);
