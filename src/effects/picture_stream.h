// SPDX-License-Identifier: MIT
// The picture demo's whole job: read, tile the text, write, in one pass.
#pragma once

#include <functional>

#include "kit/error.h"
#include "kit/picture/picture.h"
#include "kit/picture/strip_writer.h"
#include "win32/types.h"

// Told after each strip of the result is written: the rows written so far
// and the picture's height. Calls come one at a time in row order, from any
// of the job's threads.
using PictureProgress = std::function<void(int rowsDone, int totalRows)>;

// The picture at `picturePath` with `text` tiled over it (wrapping when
// `wrap`), written to `outputPath`; the same bytes as loading, DrawPictureText
// and SavePicture, without the whole picture in memory where the formats
// allow (a picture with a strip reader into a PNG, JPEG, BMP or TIFF: a few
// strips per core are held, whatever the picture's height, and the workers
// are as many as the memory free holds). What can be refused (the output's
// name, the picture, the memory) is refused before any work; on a failure no
// file is written and an existing one at `outputPath` is left as it was. A
// failure tells its step: Read (the picture), Draw or Write (the result).
// `settings` are the save's (kit::SaveSettings); `rowsDone`, when given, is
// told after each strip is written how many of the picture's rows are out.
using RowsDone = PictureProgress;
kit::ErrorOr<void> RenderPictureTextFile(LPCWSTR picturePath, LPCWSTR text, bool wrap, LPCWSTR outputPath,
                                         const kit::SaveSettings& settings = {}, const RowsDone& rowsDone = {});
