// SPDX-License-Identifier: MIT
#include "kit/picture/load_scaled.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <utility>

#include "kit/image.h"
#include "kit/memory_budget.h"
#include "kit/picture/picture.h"

namespace kit {

// Loads the file into a picture of its own, scales that through two gdk-pixbuf buffers if the size
// differs, and only then touches the caller's image, so a failed load, size check or scaling
// leaves it as it was. A call with no size and no `resize` skips all this and goes straight to
// LoadPicture.
ErrorOr<void> LoadPictureScaled(IMAGE* image, LPCWSTR path, int width, int height, bool resize) {
  if (!image) return Error::From(ErrorKind::BadRequest, "no image to load into");
  if (width < 0 || height < 0) return Error::From(ErrorKind::BadRequest, "a negative size was asked for");
  if (!width && !height && !resize) return LoadPicture(image, path);
  IMAGE own;
  if (auto loaded = LoadPicture(&own, path); !loaded) return loaded;
  // Each side is settled alone, so proportions are not kept: a 200 x 100 picture with width 50 and
  // height 0 becomes 50 x 100.
  const int targetWidth = width ? width : own.width();
  const int targetHeight = height ? height : own.height();
  if (!picture::PictureFits(targetWidth, targetHeight, picture::AvailableMemory()))
    return Error::From(ErrorKind::TooLarge).With(targetWidth, targetHeight);

  IMAGE scaled;
  if (targetWidth == own.width() && targetHeight == own.height()) {
    scaled = std::move(own);
  } else {
    GdkPixbuf* from = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, own.width(), own.height());
    GdkPixbuf* to = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, targetWidth, targetHeight);
    if (!from || !to || !scaled.Resize(targetWidth, targetHeight)) {
      if (from) g_object_unref(from);
      if (to) g_object_unref(to);
      return Error::From(ErrorKind::OutOfMemory);
    }
    for (int y = 0; y < own.height(); ++y) {
      // Rows may be padded, so each start comes from the rowstride, not from 3 bytes times the
      // width.
      guchar* p = gdk_pixbuf_get_pixels(from) + std::size_t(y) * gdk_pixbuf_get_rowstride(from);
      for (int x = 0; x < own.width(); ++x, p += 3) {
        const COLORREF c = own.row(y)[x];
        p[0] = GetRValue(c), p[1] = GetGValue(c), p[2] = GetBValue(c);
      }
    }
    // The factors are target over source: 200 pixels to 50 gives 0.25.
    gdk_pixbuf_scale(from, to, 0, 0, targetWidth, targetHeight, 0, 0, double(targetWidth) / own.width(),
                     double(targetHeight) / own.height(), GDK_INTERP_BILINEAR);
    for (int y = 0; y < targetHeight; ++y) {
      const guchar* p = gdk_pixbuf_read_pixels(to) + std::size_t(y) * gdk_pixbuf_get_rowstride(to);
      for (int x = 0; x < targetWidth; ++x, p += 3) scaled.row(y)[x] = RGB(p[0], p[1], p[2]);
    }
    g_object_unref(from);
    g_object_unref(to);
  }

  // An image without pixels has no size to keep, so it takes the picture's even without `resize`.
  if (resize || std::as_const(*image).pixels() == nullptr) {
    image->TakePixels(std::move(scaled));
    return {};
  }
  // The image keeps its size: black, with the picture at (0, 0), cut off.
  FillPixels(image->pixels(), std::size_t(image->width()) * std::size_t(image->height()), 0);
  // A 50 x 100 picture in an 80 x 60 image copies 50 columns of 60 rows; the other 30 columns stay
  // black.
  const int keepWidth = std::min(targetWidth, image->width()), keepHeight = std::min(targetHeight, image->height());
  for (int y = 0; y < keepHeight; ++y) std::copy_n(scaled.row(y), keepWidth, image->row(y));
  return {};
}

}  // namespace kit
