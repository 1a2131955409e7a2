// SPDX-License-Identifier: MIT
// The picture demo's whole job for the command line: load, tile the text, save, in one pass.
#pragma once

#include <functional>

#include "kit/error.h"
#include "kit/picture/picture.h"
#include "kit/picture/strip_writer.h"
#include "win32/types.h"

// The picture at `picturePath` with `text` tiled over it (wrapping when
// `wrap`), written to `outputPath`; the same bytes as loading, DrawPictureText
// and SavePicture, without the whole picture in memory where the formats
// allow (a JPEG or PNG read into a PNG, JPEG, BMP or TIFF: a few strips per
// core are held, whatever the picture's height, and only the pixel count is
// limited, not by the memory free). What can be refused (the output's name,
// the picture) is refused before any work; on a failure no file is written
// and an existing one at `outputPath` is left as it was.
// `settings` are the save's (kit::SaveSettings); `rowsDone`, when given, is
// told after each strip is written how many of the picture's rows are out.
using RowsDone = std::function<void(int done, int total)>;
kit::ErrorOr<void> RenderPictureTextFile(LPCWSTR picturePath, LPCWSTR text, bool wrap, LPCWSTR outputPath,
                                         const kit::SaveSettings& settings = {}, const RowsDone& rowsDone = {});

// Where the strips of the result go, in row order.
using StripSink = std::function<kit::ErrorOr<void>(const kit::picture::Strip&)>;

// The streamed part of RenderPictureTextFile: the rows of `picture` read
// strip by strip (`stripRows` rows each, 0: about 2 MB), drawn as
// DrawPictureText draws them and given to `write` in order. NotAPicture when
// the picture's data turns out damaged part way; a sink's error ends it.
kit::ErrorOr<void> DrawPictureTextStrips(kit::PictureRows& picture, LPCWSTR text, bool wrap, const StripSink& write,
                                         int stripRows = 0);
