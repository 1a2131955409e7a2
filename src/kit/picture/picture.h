// Loading and saving picture files: JPEG decoded by libjpeg-turbo, PNG written on
// every core, every other format through gdk-pixbuf.
#pragma once

#include <cstdint>
#include <string>

#include "kit/error.h"
#include "win32/types.h"

class IMAGE;

namespace kit {

// The most pixels a picture may have whatever the memory: pixel counts are
// kept in 32-bit integers in places (gdk-pixbuf's among them). Below it, the
// memory the process may use decides (see picture/memory_budget.h).
constexpr long long kMaxPicturePixels = INT32_MAX;

// Loads the picture at `path` into `image`, in any format gdk-pixbuf reads
// (the first frame of an animation). Width and height 0 mean the picture's
// own size; a non-zero one scales the picture to it. An image without pixels,
// or any image when `resize`, takes the picture's size; otherwise the image
// keeps its size, is filled black and gets the picture at (0, 0), cut off at
// its edges. Transparent parts come out blended over black. The image's
// drawing state and the current target stay as they are.
// On a failure the image is unchanged and the error's kind is BadRequest (no
// image, an empty path, a negative size), CannotOpen, NotAPicture, TooLarge
// (also as the size asked for) or OutOfMemory; its detail is the decoder's
// or the system's reason.
ErrorOr<void> LoadPicture(IMAGE* image, LPCWSTR path, int width = 0, int height = 0, bool resize = false);

enum class SaveResult {
  Saved,
  NothingToSave,     // the image has no pixels, or the path is empty
  NoExtension,       // no '.' in the file name, or nothing after the last one
  ExtensionTooLong,  // an extension of over 4 units: none the program knows is that long
  UnknownExtension,  // no encoder lists the extension
  NotAFile,          // the path names a folder, a device or another file that is not a regular one
  NoPermission,      // the file or its folder may not be written (also a read-only file system)
  NoRoom,            // the disk or the user's quota is full, or the file outgrows a size limit
  WriteFailed,       // the encoder or the file system failed otherwise; the old file is intact
};

// Whether SavePicture knows a format for `path`: Saved when an encoder
// writes the file name's extension, otherwise NothingToSave (an empty path),
// NoExtension, ExtensionTooLong or UnknownExtension, with a short reason in `error`. Looks at
// the name alone; the file system is not touched.
SaveResult CheckPictureName(LPCWSTR path, std::string* error = nullptr);

// Saves `image` at `path` in the format that the file name's extension names,
// as 24-bit RGB with the encoder's default settings. The file is replaced
// atomically: an existing file keeps its permissions, a symbolic link stays
// and the file it points at is replaced, and on any failure the old file is
// left exactly as it was. `error` receives a short reason when not saved.
SaveResult SavePicture(LPCWSTR path, const IMAGE* image, std::string* error = nullptr);

}  // namespace kit
