// SPDX-License-Identifier: MIT
// The picture files' calls as results.
#include "demos/picture_calls.h"

#include <string>

#include "effects/effects.h"
#include "kit/picture/picture.h"

namespace {

// None shares CannotOpen's way out, so a load that fails without setting a reason still comes out
// as an error.
kit::ErrorKind KindOf(kit::LoadFailure failure) {
  switch (failure) {
    case kit::LoadFailure::NotAPicture:
      return kit::ErrorKind::NotAPicture;
    case kit::LoadFailure::TooLarge:
      return kit::ErrorKind::TooLarge;
    case kit::LoadFailure::BadRequest:
      return kit::ErrorKind::BadRequest;
    case kit::LoadFailure::None:
    case kit::LoadFailure::CannotOpen:
      break;
  }
  return kit::ErrorKind::CannotOpen;
}

// Pairs the kind matching `result` with the words in `why`; on Saved the words are dropped and the
// empty result means success.
kit::ErrorOr<void> Saved(kit::SaveResult result, std::string why) {
  using kit::ErrorKind;
  // Stands for WriteFailed and for any value no case names, so only Saved can return success.
  ErrorKind kind = ErrorKind::WriteFailed;
  switch (result) {
    case kit::SaveResult::Saved:
      return {};
    case kit::SaveResult::NothingToSave:
      kind = ErrorKind::NothingToSave;
      break;
    case kit::SaveResult::NoExtension:
      kind = ErrorKind::NoExtension;
      break;
    case kit::SaveResult::ExtensionTooLong:
      kind = ErrorKind::ExtensionTooLong;
      break;
    case kit::SaveResult::UnknownExtension:
      kind = ErrorKind::UnknownExtension;
      break;
    case kit::SaveResult::NotAFile:
      kind = ErrorKind::NotAFile;
      break;
    case kit::SaveResult::NoPermission:
      kind = ErrorKind::NoPermission;
      break;
    case kit::SaveResult::NoRoom:
      kind = ErrorKind::NoRoom;
      break;
    case kit::SaveResult::WriteFailed:
      break;
  }
  return kit::Error::From(kind, std::move(why));
}

}  // namespace

kit::ErrorOr<void> LoadDemoPicture(IMAGE* picture, LPCWSTR path) {
  std::string why;
  kit::LoadFailure failure = kit::LoadFailure::None;
  if (kit::LoadPicture(picture, path, 0, 0, false, &why, &failure)) return {};
  return kit::Error::From(KindOf(failure), std::move(why));
}

kit::ErrorOr<void> SaveDemoPicture(LPCWSTR path, const IMAGE* picture) {
  std::string why;
  // A statement of its own, so that `why` is filled before it is moved from; as arguments of one
  // call the two would have no fixed order.
  const kit::SaveResult result = kit::SavePicture(path, picture, &why);
  return Saved(result, std::move(why));
}

kit::ErrorOr<void> CheckSaveName(LPCWSTR path) {
  std::string why;
  const kit::SaveResult result = kit::CheckPictureName(path, &why);
  return Saved(result, std::move(why));
}

// Each step runs only if the one before it succeeded, and its error is passed on unchanged, so a
// failed load or draw never reaches the save.
kit::ErrorOr<void> RenderPictureTextFile(LPCWSTR picturePath, LPCWSTR text, bool wrap, LPCWSTR outputPath) {
  IMAGE picture;
  if (auto loaded = LoadDemoPicture(&picture, picturePath); loaded.is_error()) return loaded;
  // One image is both source and destination: the tiled text replaces the loaded picture, and the
  // save below writes that.
  if (auto drawn = DrawPictureText(picture, text, &picture, wrap); drawn.is_error()) return drawn;
  return SaveDemoPicture(outputPath, &picture);
}
