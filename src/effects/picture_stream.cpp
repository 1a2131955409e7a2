// SPDX-License-Identifier: MIT
// The picture text from file to file: the picture loaded, drawn over and saved.
#include "effects/picture_stream.h"

#include "effects/effects.h"
#include "kit/kit.h"

kit::ErrorOr<void> RenderPictureTextFile(LPCWSTR picturePath, LPCWSTR text, bool wrap, LPCWSTR outputPath) {
  if (!text) return kit::Error::From(kit::ErrorKind::BadRequest, "no text");
  if (auto checked = kit::CheckPictureName(outputPath); !checked) return checked;

  IMAGE picture;
  if (auto loaded = kit::LoadPicture(&picture, picturePath); !loaded) return loaded.release_error();
  if (auto drawn = DrawPictureText(picture, text, &picture, wrap); !drawn) return drawn;
  return kit::SavePicture(outputPath, &picture);
}
