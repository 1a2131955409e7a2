// SPDX-License-Identifier: MIT
// The picture demo's whole job for the command line: load, tile the text, save, in one pass.
#pragma once

#include "kit/error.h"
#include "win32/types.h"

// The picture at `picturePath` with `text` tiled over it (wrapping when
// `wrap`), written to `outputPath`; the same bytes as loading, DrawPictureText
// and SavePicture, without the whole picture in memory where the formats
// allow. What can be refused (the output's name, the picture) is refused
// before any work; on a failure no file is written and an existing one at
// `outputPath` is left as it was.
kit::ErrorOr<void> RenderPictureTextFile(LPCWSTR picturePath, LPCWSTR text, bool wrap, LPCWSTR outputPath);
