// SPDX-License-Identifier: MIT
// What a reader of pictures gives: the rows a strip at a time, top first,
// whether a strip reader decodes them as they are asked for or gdk-pixbuf
// decoded the whole picture first. The formats table (picture/formats.h)
// names each format's readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "kit/error.h"
#include "kit/picture/picture.h"
#include "kit/picture/source.h"

namespace kit::picture {

// A picture opened by one of the readers. Read gives the colours LoadPicture
// gives (transparency over black), top bytes 0 when clearTop is set, else
// not defined. A failure of Read is final: the file is damaged or cut off
// (NotAPicture), the memory ran out (OutOfMemory) or a read failed
// (CannotOpen); its rows are not to be used.
class RowReader : public PictureRows {
 public:
  // Bytes the decoder holds beyond the rows it is handed, once reading has
  // started (a multi-scan JPEG's coefficients; a picture read whole from a
  // pipe first). The callers check them against the memory free.
  virtual std::uint64_t HeldBytes() const { return 0; }
  void set_clear_top(bool clear) { clearTop_ = clear; }

 protected:
  bool clearTop_ = false;
};

// The outcome of a reader's open: a reader, or nothing when this file is
// left to the whole reader (the source is rewound by the caller), or an
// error that stands (no pixels, a read error).
using Opened = ErrorOr<std::unique_ptr<RowReader>>;

// A file that ends after `rows` of its `height` rows, as the readers tell it.
Error CutOff(long long rows, long long height);
// A damaged file, with the decoding library's `reason` (empty where it said none).
Error Damaged(const std::string& reason);

}  // namespace kit::picture
