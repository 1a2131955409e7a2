// SPDX-License-Identifier: MIT
// The whole-picture savers: rows gathered into a pixbuf, encoded by gdk-pixbuf at the end.
#include "kit/picture/pixbuf/pixbuf_writer.h"

#include "kit/picture/byte_order.h"
#include "kit/picture/file_output.h"
#include "kit/picture/pixbuf/gobject_ref.h"
#include "kit/picture/library_log.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <optional>

namespace kit::picture {
namespace {

// Where the saver's bytes go, and the error that stopped them.
struct Output {
  int fd = -1;
  // Set only when a write fails. It keeps the full error, kind included, which a GError's message
  // alone could not carry back to Finish.
  std::optional<Error> failure;
};

// Called by the saver for each piece of encoded data; returning FALSE makes it stop, and GLib's
// convention then requires `error` to be set.
gboolean WriteToFile(const gchar* data, gsize size, GError** error, gpointer outputPointer) {
  auto* output = static_cast<Output*>(outputPointer);
  auto written = WriteAll(output->fd, data, size);
  if (written) return TRUE;
  output->failure = written.release_error();
  g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, output->failure->detail.c_str());
  return FALSE;
}

class PixbufWriter final : public StripWriter {
 public:
  PixbufWriter(int fd, Ref<GdkPixbuf> pixbuf, std::string format, int quality)
      : fd_(fd), pixbuf_(std::move(pixbuf)), format_(std::move(format)), quality_(quality) {}

  ErrorOr<void> Write(const Strip& strip) override {
    const int width = gdk_pixbuf_get_width(pixbuf_.get());
    const int height = gdk_pixbuf_get_height(pixbuf_.get());
    // Comparing with the rows still free avoids overflow in a sum: at height 100 with 90 rows in,
    // a strip of 10 passes and one of 11 is refused before any pixel is touched.
    if (strip.rows < 0 || strip.rows > height - rows_)
      return Error::From(ErrorKind::BadRequest, "more rows than the picture has");
    // In bytes, and possibly more than width * 3 because gdk-pixbuf pads its rows: 5 pixels take
    // 15 bytes but a stride of 16.
    const std::size_t stride = std::size_t(gdk_pixbuf_get_rowstride(pixbuf_.get()));
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf_.get());
    for (int r = 0; r < strip.rows; ++r, ++rows_)
      PixelsToRgb(strip.pixels + strip.stride * r, pixels + stride * std::size_t(rows_), width);
    return {};
  }

  ErrorOr<void> Finish() override {
    // gdk_pixbuf_new leaves the pixels uninitialised, so a missing row would be encoded as
    // whatever the memory held.
    if (rows_ != gdk_pixbuf_get_height(pixbuf_.get()))
      return Error::From(ErrorKind::BadRequest, "the picture's rows are not all there");
    Output output;
    output.fd = fd_;
    GError* gerror = nullptr;
    const QuietLibraryLog quiet;  // the reason goes back; the encoder's own words stay off stderr
    const std::string quality = std::to_string(quality_);
    char key[] = "quality";
    char* keys[] = {key, nullptr};
    char* values[] = {const_cast<char*>(quality.c_str()), nullptr};
    // With quality 0 both arrays are null, so no option is passed and the encoder's default holds.
    if (gdk_pixbuf_save_to_callbackv(pixbuf_.get(), WriteToFile, &output, format_.c_str(), quality_ ? keys : nullptr,
                                     quality_ ? values : nullptr, &gerror))
      return {};
    // Our own write error comes first, as `gerror` then only repeats its text; other failures
    // become WriteFailed.
    if (output.failure) {
      if (gerror) g_error_free(gerror);
      return *output.failure;
    }
    std::string reason = gerror && gerror->message ? gerror->message : "";
    if (gerror) g_error_free(gerror);
    return Error::From(ErrorKind::WriteFailed, std::move(reason));
  }

 private:
  // Borrowed: this class never closes it.
  int fd_;
  Ref<GdkPixbuf> pixbuf_;
  std::string format_;
  int quality_;
  // Rows gathered so far, and so the index where the next strip starts.
  int rows_ = 0;
};

}  // namespace

ErrorOr<std::unique_ptr<StripWriter>> CreatePixbufWriter(int fd, int width, int height, const std::string& format,
                                                         int quality) {
  // Null when the pixels cannot be allocated.
  Ref<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  if (!pixbuf) return Error::From(ErrorKind::OutOfMemory);
  return std::unique_ptr<StripWriter>(std::make_unique<PixbufWriter>(fd, std::move(pixbuf), format, quality));
}

}  // namespace kit::picture
