// SPDX-License-Identifier: MIT
// JPEG files for the band readers' tests, written as cjpeg would in every
// sampling and colour, the whole file's one-pass decode their bands are held
// against, and the program's reader read in strips.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

struct jpeg_compress_struct;

namespace fixtures {

enum class Colour { Grey, YCbCr, Cmyk };

struct Layout {
  const char* name;
  Colour colour;
  int h, v;  // the first component's sampling; the others' 1 x 1
};

struct JpegCoding {
  int quality = 90;
  int interval = 0;  // a restart marker every so many MCUs; 0 for none
  bool optimise = false;
  void (*adjust)(jpeg_compress_struct&) = nullptr;  // applied last, before the compression starts
};

// Writes a photo-like `width` x `height` picture (gradients, a fine pattern
// and noise, so that every chroma row differs from its neighbours and a
// wrong context row shows) to `path`, and returns `path`.
std::string WriteJpeg(const std::string& path, const Layout& layout, int width, int height,
                      const JpegCoding& coding = {});

// The whole file decoded in one pass by libjpeg, as the program's serial reader does.
std::vector<COLORREF> WholeDecode(const std::string& path, int* width, int* height);

// What the program's reader gives for `path` read in strips of `rows` on
// `threads` threads: the pixels (top bytes cleared) up to the strip that
// failed, if one did, and the failure's words.
struct ReadOut {
  std::vector<COLORREF> pixels;
  std::string failure;
};
ReadOut ReadThrough(const std::string& path, int rows, int threads);

}  // namespace fixtures
