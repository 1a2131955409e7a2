// Loading and saving picture files (gdk-pixbuf).
#pragma once

#include <string>

#include "win32/types.h"

class IMAGE;

namespace kit {

// Pictures with more pixels than this are refused as unreadable, and so is a
// requested size beyond it.
constexpr long long kMaxPicturePixels = 128LL * 1000 * 1000;

// Loads the picture at `path` into `image`, in any format gdk-pixbuf reads
// (the first frame of an animation). Width and height 0 mean the picture's
// own size; a non-zero one scales the picture to it. An image without pixels,
// or any image when `resize`, takes the picture's size; otherwise the image
// keeps its size, is filled black and gets the picture at (0, 0), cut off at
// its edges. Transparent parts come out blended over black. The image's
// drawing state and the current target stay as they are.
// On an empty path, a file that cannot be read, is not a picture, is cut off
// or is too large, the image is unchanged, false is returned and `error`
// (when given) receives a short reason.
bool LoadPicture(IMAGE* image, LPCWSTR path, int width = 0, int height = 0, bool resize = false,
                 std::string* error = nullptr);

enum class SaveResult {
  Saved,
  NothingToSave,     // the image has no pixels, or the path is empty
  NoExtension,       // no '.' in the file name, or an extension of none or over 4 units
  UnknownExtension,  // no encoder lists the extension
  WriteFailed,       // the encoder or the file system failed; the old file is intact
};

// Whether SavePicture knows a format for `path`: Saved when an encoder
// writes the file name's extension, otherwise NothingToSave (an empty path),
// NoExtension or UnknownExtension, with a short reason in `error`. Looks at
// the name alone; the file system is not touched.
SaveResult CheckPictureName(LPCWSTR path, std::string* error = nullptr);

// Saves `image` at `path` in the format that the file name's extension names,
// as 24-bit RGB with the encoder's default settings. The file is replaced
// atomically: an existing file keeps its permissions, a symbolic link stays
// and the file it points at is replaced, and on any failure the old file is
// left exactly as it was. `error` receives a short reason when not saved.
SaveResult SavePicture(LPCWSTR path, const IMAGE* image, std::string* error = nullptr);

}  // namespace kit
