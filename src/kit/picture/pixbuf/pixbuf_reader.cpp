// SPDX-License-Identifier: MIT
#include "kit/picture/pixbuf/pixbuf_reader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kit/memory_budget.h"
#include "kit/picture/bmp/bmp_reader.h"
#include "kit/picture/byte_order.h"
#include "kit/picture/pixbuf/gobject_ref.h"

namespace kit::picture {
namespace {

// gdk-pixbuf chooses a decoder by the first 4 KiB of a file.
constexpr std::size_t kSniffBytes = 4096;
// The decoder is handed a bare header first (WebP's takes 30 bytes), so that
// one which goes on decoding after its size was refused has nothing to decode.
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

Error Failed(ErrorKind kind, std::string detail) { return Error::From(kind, std::move(detail)); }
Error NoPicture(std::string detail) { return Failed(ErrorKind::NotAPicture, std::move(detail)); }

// Reads until `size` bytes or the end; `got` tells how many came.
bool ReadFull(PictureSource& source, guchar* buffer, std::size_t size, std::size_t* got,
              std::string* error) {
  *got = 0;
  while (*got < size) {
    const std::ptrdiff_t n = source.Read(buffer + *got, size - *got);
    if (n < 0) {
      *error = source.error();
      return false;
    }
    if (n == 0) break;
    *got += std::size_t(n);
  }
  return true;
}

// The name of the gdk-pixbuf format that decodes a file starting with `head`,
// chosen as gdk-pixbuf itself chooses: the content type GIO sees in the head
// (with the file name's help when the content alone is unclear), matched
// against the formats' MIME types in the order gdk-pixbuf tries its modules,
// the reverse of the order gdk_pixbuf_get_formats() lists them. Knowing the
// format up front lets the decoder see the data from the first byte on, also
// for files smaller than the 4 KiB that an untyped loader holds back.
std::string DecoderFor(const guchar* head, std::size_t size, const std::string& path) {
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(nullptr, head, size, &uncertain);
  if (uncertain || g_str_equal(type, "text/plain") || g_str_equal(type, "application/gzip")) {
    g_free(type);
    type = g_content_type_guess(path.c_str(), head, size, nullptr);
  }
  std::string name;
  GSList* formats = g_slist_reverse(gdk_pixbuf_get_formats());
  for (GSList* l = formats; l && name.empty(); l = l->next) {
    auto* format = static_cast<GdkPixbufFormat*>(l->data);
    if (gdk_pixbuf_format_is_disabled(format)) continue;
    gchar** mimeTypes = gdk_pixbuf_format_get_mime_types(format);
    for (gchar** m = mimeTypes; *m && name.empty(); ++m) {
      gchar* candidate = g_content_type_from_mime_type(*m);
      if (candidate && g_content_type_equals(candidate, type)) {
        gchar* formatName = gdk_pixbuf_format_get_name(format);
        name = formatName;
        g_free(formatName);
      }
      g_free(candidate);
    }
    g_strfreev(mimeTypes);
  }
  g_slist_free(formats);
  g_free(type);
  return name;
}

// What one loader told us: whether the picture's size was refused before the
// decoder allocated it, and which rows it delivered while data still came in
// (some decoders fill in what a cut-off file lacks once they are closed).
struct LoaderWatch {
  std::uint64_t available = 0;  // the memory the process may use
  bool refused = false;
  int claimedWidth = 0;
  int claimedHeight = 0;
  bool closing = false;
  bool preparedEarly = false;
  std::vector<unsigned char> rowsDelivered;
};

void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* watch = static_cast<LoaderWatch*>(data);
  watch->claimedWidth = width;
  watch->claimedHeight = height;
  if (!PictureFits(width, height, watch->available)) {
    watch->refused = true;
    // A size of 0 x 0 makes a decoder stop before it allocates any pixels.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

void OnAreaPrepared(GdkPixbufLoader* loader, gpointer data) {
  auto* watch = static_cast<LoaderWatch*>(data);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!watch->closing) watch->preparedEarly = true;
  watch->rowsDelivered.assign(pixbuf ? std::size_t(gdk_pixbuf_get_height(pixbuf)) : 0, 0);
}

void OnAreaUpdated(GdkPixbufLoader*, int, int y, int, int height, gpointer data) {
  auto* watch = static_cast<LoaderWatch*>(data);
  if (watch->closing) return;
  const long long rows = static_cast<long long>(watch->rowsDelivered.size());
  const long long top = std::clamp<long long>(y, 0, rows);
  const long long bottom = std::clamp<long long>(static_cast<long long>(y) + height, top, rows);
  std::fill(watch->rowsDelivered.begin() + top, watch->rowsDelivered.begin() + bottom, 1);
}

std::string TakeMessage(GError* error, const char* fallback) {
  std::string message = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return message;
}

// Decodes the source, read in order from its start: its first frame, 8-bit
// RGB or RGBA, if it fits in `available` bytes.
ErrorOr<Ref<GdkPixbuf>> Decode(PictureSource& source, std::uint64_t available) {
  const std::string& path = source.path();
  std::vector<guchar> buffer(kChunkBytes);
  std::size_t got = 0;
  std::string readError;
  if (!ReadFull(source, buffer.data(), kSniffBytes, &got, &readError)) return Failed(ErrorKind::CannotOpen, readError);
  if (got == 0) return Failed(ErrorKind::EmptyFile, {});
  const std::string format = DecoderFor(buffer.data(), got, path);
  // No loader: the formats table tells a picture whose loader is missing.
  if (format.empty()) return Failed(ErrorKind::NoReader, {});
  if (format == "bmp")
    if (BmpHeaderFault(std::span<const std::uint8_t>(buffer.data(), got), source.seekable() ? source.Size() : 0))
      return Damaged({});  // our own check of the header: nothing a library said

  GError* gerror = nullptr;
  Ref<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(format.c_str(), &gerror));
  if (!loader) return NoPicture(TakeMessage(gerror, ""));
  LoaderWatch watch;
  watch.available = available;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &watch);
  g_signal_connect(loader.get(), "area-prepared", G_CALLBACK(OnAreaPrepared), &watch);
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(OnAreaUpdated), &watch);

  bool writeFailed = false;
  auto feed = [&](const guchar* data, std::size_t size) {
    if (size == 0) return true;
    if (!gdk_pixbuf_loader_write(loader.get(), data, size, &gerror)) writeFailed = true;
    return !writeFailed && !watch.refused;
  };
  const std::size_t header = std::min(got, kHeaderBytes);
  bool going = feed(buffer.data(), header) && feed(buffer.data() + header, got - header);
  bool more = got == kSniffBytes;
  while (going && more) {
    if (!ReadFull(source, buffer.data(), buffer.size(), &got, &readError)) break;
    going = feed(buffer.data(), got);
    more = got == buffer.size();
  }
  const bool fedAll = going && readError.empty();

  // Closing always runs; its error counts only when everything went in.
  watch.closing = true;
  GError* closeError = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), fedAll ? &closeError : nullptr);

  if (!readError.empty()) {
    if (gerror) g_error_free(gerror);
    return Failed(ErrorKind::CannotOpen, readError);
  }
  if (watch.refused) {
    if (gerror) g_error_free(gerror);
    const bool none = watch.claimedWidth <= 0 || watch.claimedHeight <= 0;
    return Failed(none ? ErrorKind::NotAPicture : ErrorKind::TooLarge, {}).With(watch.claimedWidth, watch.claimedHeight);
  }
  if (writeFailed) return NoPicture(TakeMessage(gerror, ""));
  if (!closed) return NoPicture(TakeMessage(closeError, ""));

  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return NoPicture({});
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf) != (alpha ? 4 : 3))
    return NoPicture({});
  // A decoder that worked while the data came in must have delivered every
  // row by the end of it. GIF is the exception: its decoder reports a cut-off
  // file itself, and a first frame may rightly cover only part of the picture.
  if (watch.preparedEarly && format != "gif") {
    const auto rows = watch.rowsDelivered.size();
    const auto delivered = std::size_t(std::count(watch.rowsDelivered.begin(), watch.rowsDelivered.end(), 1));
    if (delivered < rows)
      return CutOff(static_cast<long long>(delivered), static_cast<long long>(rows));
  }
  return Ref<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// The rows of a picture gdk-pixbuf decoded whole.
class PixbufRows : public RowReader {
 public:
  explicit PixbufRows(Ref<GdkPixbuf> picture) : picture_(std::move(picture)) {}
  int width() const override { return gdk_pixbuf_get_width(picture_.get()); }
  int height() const override { return gdk_pixbuf_get_height(picture_.get()); }
  ErrorOr<void> Read(COLORREF* pixels, std::ptrdiff_t stride, int count) override {
    if (count < 0 || count > height() - next_)
      return Failed(ErrorKind::BadRequest, "more rows asked for than the picture has");
    const bool alpha = gdk_pixbuf_get_has_alpha(picture_.get());
    const std::size_t rowstride = std::size_t(gdk_pixbuf_get_rowstride(picture_.get()));
    const guchar* source = gdk_pixbuf_read_pixels(picture_.get()) + std::size_t(next_) * rowstride;
    for (int r = 0; r < count; ++r, source += rowstride) {
      if (alpha)
        RgbaOverBlackToPixels(source, pixels + r * stride, width());
      else
        RgbToPixels(source, pixels + r * stride, width());
    }
    next_ += count;
    return {};
  }

 private:
  Ref<GdkPixbuf> picture_;
  int next_ = 0;
};

}  // namespace

Opened ReadWithPixbuf(PictureSource& source, std::uint64_t available) {
  auto decoded = Decode(source, available);
  if (!decoded) return decoded.release_error();
  return std::unique_ptr<RowReader>(std::make_unique<PixbufRows>(decoded.release_value()));
}

}  // namespace kit::picture
