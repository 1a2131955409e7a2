// SPDX-License-Identifier: MIT
// For tests and benchmarks: the PNG writer on a whole picture at once.
#pragma once

#include <string>

#include "kit/picture/png/png_writer.h"

namespace kit::picture {

// Writes `width` x `height` pixels (COLORREF, row after row, without padding)
// as an 8-bit RGB PNG through CreatePngWriter. Returns false, with a short
// reason in `error`, when the sink fails (errno is then the sink's) or memory
// runs out (errno ENOMEM); what was written by then is not a whole file.
bool WritePng(PngSink& sink, const COLORREF* pixels, int width, int height, const PngSettings& settings = {},
              std::string* error = nullptr);

// The same into a file descriptor (any kind: file, pipe, device).
bool WritePng(int fd, const COLORREF* pixels, int width, int height, const PngSettings& settings = {},
              std::string* error = nullptr);

}  // namespace kit::picture
