// SPDX-License-Identifier: MIT
// The picture files' calls that the demos and the command line make, each giving a result (a kind
// and the library's or the system's words) instead of a flag and an out-parameter.
#pragma once

#include "kit/error.h"
#include "kit/image.h"
#include "win32/types.h"

// The picture at `path` in its own size into `picture`, which is left as it was on failure.
kit::ErrorOr<void> LoadDemoPicture(IMAGE* picture, LPCWSTR path);
kit::ErrorOr<void> SaveDemoPicture(LPCWSTR path, const IMAGE* picture);
// Whether a picture can be saved under `path`, from the name alone.
kit::ErrorOr<void> CheckSaveName(LPCWSTR path);

// The picture demo's whole job in one pass, for the command line: the picture at `picturePath` with
// `text` tiled over it (wrapping when `wrap`), written to `outputPath`; the same bytes as loading,
// DrawPictureText and SavePicture.
kit::ErrorOr<void> RenderPictureTextFile(LPCWSTR picturePath, LPCWSTR text, bool wrap, LPCWSTR outputPath);
