// SPDX-License-Identifier: MIT
// Inside the picture job: its stages on a picture already opened, with the
// strips' height chosen and their sink open, for the job's own tests.
#pragma once

#include <functional>

#include "effects/picture_stream.h"
#include "kit/error.h"
#include "kit/picture/picture.h"
#include "kit/picture/strip_writer.h"
#include "win32/types.h"

// Where the strips of the result go, in row order.
using StripSink = std::function<kit::ErrorOr<void>(const kit::picture::Strip&)>;

// The stages of the job: the rows of `picture` read strip by strip in order
// (`stripRows` rows each, 0: about 2 MB) on the caller's thread, drawn as
// DrawPictureText draws them on the workers, and given to `write` in order,
// while the next strips are read. Errors carry their step: Read with
// NotAPicture when the picture's data turns out damaged part way, Draw with
// OutOfMemory, Write with the sink's own error, which ends the job.
kit::ErrorOr<void> DrawPictureTextStrips(kit::PictureRows& picture, LPCWSTR text, bool wrap, const StripSink& write,
                                         int stripRows = 0, const PictureProgress& progress = {});
