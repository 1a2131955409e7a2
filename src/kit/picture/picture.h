// SPDX-License-Identifier: MIT
// Loading and saving picture files, whole or a strip of rows at a time, in the
// formats of the formats table (picture/formats.h) and, read whole, in any
// other that gdk-pixbuf reads on the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/error.h"
#include "kit/memory_budget.h"
#include "kit/picture/strip_writer.h"
#include "win32/types.h"

class IMAGE;

namespace kit {

// Loads the picture at `path` into `image`, in any format gdk-pixbuf reads
// (the first frame of an animation). The path may name a regular file, a
// FIFO or a pipe (standard input as /dev/stdin); a pipe is read once, in
// order, and the formats that must be read out of order are read into memory
// first, if they fit. An image without pixels takes the picture's size;
// otherwise the image keeps its size, is filled black and gets the picture at
// (0, 0), cut off at its edges. Transparent parts come out blended over
// black. The image's drawing state and the current target stay as they are.
// On a failure the image is unchanged and the error's kind is BadRequest (no
// image, an empty path), CannotOpen (also a folder or a device),
// NotAPicture (also a file found damaged or cut off part way), TooLarge or
// OutOfMemory; its detail is the decoder's or the system's reason.
ErrorOr<void> LoadPicture(IMAGE* image, LPCWSTR path);

// A picture file read a strip of rows at a time from the top, for work that
// needs no whole picture in memory.
class PictureRows {
 public:
  virtual ~PictureRows() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Decodes the next `count` rows into `pixels`, row r at pixels + r * stride
  // (in pixels): the colours LoadPicture gives in the low 24 bits; the top
  // byte is not defined, for the caller to mask. A failure is final and the
  // rows are not to be used: NotAPicture when the data turns out damaged or
  // cut off (what LoadPicture says of the same file), CannotOpen for a read
  // error, OutOfMemory.
  virtual ErrorOr<void> Read(COLORREF* pixels, std::ptrdiff_t stride, int count) = 0;
};

// The picture at `path` (a file or a pipe, as for LoadPicture) opened to be
// read a strip at a time: JPEG, PNG without interlacing, BMP and TIFF in
// their common layouts. For a regular file, null (not an error) for the
// other formats and for the files these readers leave to gdk-pixbuf: those
// are LoadPicture's to load whole. A pipe cannot be read twice, so there
// gdk-pixbuf's whole picture (with LoadPicture's memory check) stands behind
// the rows instead. The errors are LoadPicture's for a file that cannot be
// opened or has no pixels, and TooLarge for more than kMaxPicturePixels
// pixels or a decoder that needs more memory than is free (a multi-scan
// JPEG keeps every coefficient of the picture; a pipe that must be read out
// of order is read into memory first).
ErrorOr<std::unique_ptr<PictureRows>> OpenPictureRows(LPCWSTR path);

// How a picture is written beyond what its file name says: by default, the
// format its extension names, at the encoder's default settings, into a file
// replaced atomically.
struct SaveSettings {
  // The format as an extension names it ("png", "jpg", "webp", ...), case
  // aside; empty: the file name's extension.
  std::u16string format;
  // JPEG's and WebP's quality, 1 to 100; 0: the encoder's default (75 for
  // JPEG). BadRequest for any other format or value.
  int quality = 0;
  // At least 0: the bytes go to this descriptor (standard output) as they
  // are made, and the path only names the format when `format` is empty.
  // Nothing is replaced or removed: a failure part way leaves the bytes
  // already written. Formats whose writers seek (BMP, TIFF) are made in an
  // unnamed temporary file first and copied out at the end.
  int descriptor = -1;
};

// Whether SavePicture knows a format for `path`: an encoder writes the file
// name's extension (or the format `settings` name, and the quality suits it). Otherwise NothingToSave (an empty path), NoExtension,
// ExtensionTooLong or UnknownExtension. Looks at the name alone; the file
// system is not touched.
ErrorOr<void> CheckPictureName(LPCWSTR path, const SaveSettings& settings = {});

// Whether the format `path` names is written strip by strip as the rows come
// (PNG, JPEG, BMP, TIFF); false for the formats whose encoders need the whole
// picture at once, and for names CheckPictureName refuses.
bool SavesByStrips(LPCWSTR path, const SaveSettings& settings = {});

// A picture file written strip by strip at `path`, replaced atomically by
// Commit, removed otherwise (also when the object is dropped, on an error, or
// on an early end of the process). Rows go in top first, as strips of any
// height; Commit comes after the last row.
class PictureFile {
 public:
  virtual ~PictureFile();
  virtual ErrorOr<void> Write(const picture::Strip& strip) = 0;
  virtual ErrorOr<void> Commit() = 0;
};

// Starts a picture file of `width` x `height` pixels at `path`, in the format
// the file name's extension names, as 24-bit RGB with the encoder's default
// settings (or as `settings` say). Everything that can be refused before the first row is refused
// here: the name (as CheckPictureName), the file it would replace (NotAFile,
// NoPermission), the memory an encoder that needs the whole picture would
// take (TooLargeToSave). An existing file keeps its permissions, a symbolic
// link stays and the file it points at is replaced, and until Commit
// succeeds the old file is exactly as it was.
ErrorOr<std::unique_ptr<PictureFile>> CreatePictureFile(LPCWSTR path, int width, int height,
                                                        const SaveSettings& settings = {});

// Saves `image` at `path` through CreatePictureFile: NothingToSave when the
// image has no pixels (or is null) or the path is empty.
ErrorOr<void> SavePicture(LPCWSTR path, const IMAGE* image, const SaveSettings& settings = {});

}  // namespace kit
