// SPDX-License-Identifier: MIT
// The picture text from file to file: the picture loaded, drawn over and saved.
#include "effects/picture_stream.h"

#include <string>
#include <utility>

#include "effects/effects.h"
#include "kit/kit.h"

namespace {

kit::ErrorKind KindOf(kit::SaveResult result) {
  switch (result) {
    case kit::SaveResult::NothingToSave: return kit::ErrorKind::NothingToSave;
    case kit::SaveResult::NoExtension: return kit::ErrorKind::NoExtension;
    case kit::SaveResult::ExtensionTooLong: return kit::ErrorKind::ExtensionTooLong;
    case kit::SaveResult::UnknownExtension: return kit::ErrorKind::UnknownExtension;
    case kit::SaveResult::NotAFile: return kit::ErrorKind::NotAFile;
    case kit::SaveResult::NoPermission: return kit::ErrorKind::NoPermission;
    case kit::SaveResult::NoRoom: return kit::ErrorKind::NoRoom;
    case kit::SaveResult::Saved:
    case kit::SaveResult::WriteFailed: break;
  }
  return kit::ErrorKind::WriteFailed;
}

}  // namespace

kit::ErrorOr<void> RenderPictureTextFile(LPCWSTR picturePath, LPCWSTR text, bool wrap, LPCWSTR outputPath) {
  if (!text) return kit::Error::From(kit::ErrorKind::BadRequest, "no text");
  std::string why;
  if (const auto checked = kit::CheckPictureName(outputPath, &why); checked != kit::SaveResult::Saved)
    return kit::Error::From(KindOf(checked), std::move(why));

  IMAGE picture;
  if (auto loaded = kit::LoadPicture(&picture, picturePath); !loaded) return loaded.release_error();
  DrawPictureText(picture, text, &picture, wrap);
  if (const auto saved = kit::SavePicture(outputPath, &picture, &why); saved != kit::SaveResult::Saved)
    return kit::Error::From(KindOf(saved), std::move(why));
  return {};
}
