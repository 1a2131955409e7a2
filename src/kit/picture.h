// Loading and saving picture files (gdk-pixbuf).
#pragma once

#include <string>

#include "win32/types.h"

class IMAGE;

namespace kit {

// Pictures with more pixels than this are refused as unreadable.
constexpr long long kMaxPicturePixels = 128LL * 1000 * 1000;

// Loads the picture at `path` into `image`. Width and height 0 mean the
// picture's own size; an image that has pixels keeps its size unless
// `resize`. Transparent parts come out blended over black. On an empty path,
// a file that cannot be read or is not a picture, the image is unchanged and
// false is returned.
bool LoadPicture(IMAGE* image, LPCWSTR path, int width = 0, int height = 0, bool resize = false);

enum class SaveResult {
  Saved,
  NothingToSave,     // the image has no pixels, or the path is empty
  NoExtension,       // no '.' in the file name, or an extension over 4 units
  UnknownExtension,  // no encoder lists the extension
  WriteFailed,       // the encoder or the file system failed; the old file is intact
};

// Saves `image` at `path` in the format its extension names; the file is
// replaced atomically. `error` receives a short reason when not saved.
SaveResult SavePicture(LPCWSTR path, const IMAGE* image, std::string* error = nullptr);

}  // namespace kit
