// SPDX-License-Identifier: MIT
// JPEG files decoded by libjpeg-turbo a strip of rows at a time, straight into COLORREF pixels.
#pragma once

#include <cstddef>
#include <memory>

#include "win32/types.h"

namespace kit::picture {

// A JPEG file read from its top row down. Grey and colour pictures in
// libjpeg's default decode (accurate DCT, smooth upsampling), which is
// gdk-pixbuf's: both give the same pixels.
class JpegRows {
 public:
  // The JPEG file open at `fd`, read from its start; nothing when it is not
  // a JPEG, or one left to gdk-pixbuf (CMYK, a header libjpeg finds fault
  // with). The file stays open as long as this reads it.
  static std::unique_ptr<JpegRows> Open(int fd);
  ~JpegRows();
  JpegRows(const JpegRows&) = delete;
  JpegRows& operator=(const JpegRows&) = delete;

  // The size the header claims (0 for none), checked by the caller before any rows are read.
  long long width() const;
  long long height() const;

  // Decodes the next `count` rows into `pixels`, row r at pixels + r * stride
  // (in pixels). The pixels' top bytes are 0xFF unless `clearTop`. False when
  // the data is damaged or cut off: such a file is gdk-pixbuf's to judge, and
  // the rows are not to be used.
  bool Read(COLORREF* pixels, std::ptrdiff_t stride, int count, bool clearTop = true);

 private:
  struct Decoder;
  explicit JpegRows(std::unique_ptr<Decoder> decoder);
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace kit::picture
