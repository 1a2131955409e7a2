// SPDX-License-Identifier: MIT
// Loading pictures: the table of strip readers first, gdk-pixbuf for every
// other format; the kit places the result in an IMAGE.
#include "kit/image.h"
#include "kit/picture/picture.h"
#include "kit/picture/load_testing.h"
#include "kit/picture/pixbuf/gobject_ref.h"
#include "kit/native_path.h"
#include "kit/picture/out_of_memory.h"
#include "kit/picture/reader.h"
#include "kit/picture/jpeg/jpeg.h"
#include "kit/picture/png/png_reader.h"
#include "kit/picture/bmp/bmp_reader.h"
#include "kit/picture/tiff/tiff_reader.h"
#include "kit/picture/source.h"
#include "kit/picture/library_log.h"
#include "kit/memory_budget.h"
#include "kit/picture/pixbuf/missing_reader.h"
#include "kit/picture/byte_order.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kit {
namespace {

using kit::ErrnoText;
using picture::Ref;

// gdk-pixbuf chooses a decoder by the first 4 KiB of a file.
constexpr std::size_t kSniffBytes = 4096;
// The decoder is handed a bare header first (WebP's takes 30 bytes), so that
// one which goes on decoding after its size was refused has nothing to decode.
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

constexpr const char* kNoMemory = "not enough memory to read the picture";
constexpr const char* kNoRowMemory = "not enough memory to read the picture's rows";

Error Failed(ErrorKind kind, std::string detail) { return Error::From(kind, std::move(detail)); }
Error NoPicture(std::string detail) { return Failed(ErrorKind::NotAPicture, std::move(detail)); }

// Reads until `size` bytes or the end; `got` tells how many came.
bool ReadFull(picture::PictureSource& source, guchar* buffer, std::size_t size, std::size_t* got,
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
  if (!picture::PictureFits(width, height, watch->available)) {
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
ErrorOr<Ref<GdkPixbuf>> Decode(picture::PictureSource& source, std::uint64_t available) {
  const std::string& path = source.path();
  std::vector<guchar> buffer(kChunkBytes);
  std::size_t got = 0;
  std::string readError;
  if (!ReadFull(source, buffer.data(), kSniffBytes, &got, &readError)) return Failed(ErrorKind::CannotOpen, readError);
  if (got == 0) return NoPicture(path + ": the file is empty");
  const std::string format = DecoderFor(buffer.data(), got, path);
  if (format.empty()) {
    if (auto missing = picture::MissingReaderFor(buffer.data(), got)) return Failed(missing->kind, path + ": " + missing->detail);
    return NoPicture(path + ": not a picture in a format that can be read");
  }
  if (format == "bmp")
    if (auto fault = picture::BmpHeaderFault(std::span<const std::uint8_t>(buffer.data(), got),
                                             source.seekable() ? source.Size() : 0))
      return picture::Damaged(path, *fault);

  GError* gerror = nullptr;
  Ref<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(format.c_str(), &gerror));
  if (!loader) return NoPicture(path + ": " + TakeMessage(gerror, "no decoder"));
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
    return Failed(ErrorKind::CannotOpen, path + ": " + readError);
  }
  if (watch.refused) {
    if (gerror) g_error_free(gerror);
    const bool none = watch.claimedWidth <= 0 || watch.claimedHeight <= 0;
    return Failed(none ? ErrorKind::NotAPicture : ErrorKind::TooLarge,
                  path + (none ? ": the picture has no pixels (" : ": the picture is too large (") +
                      std::to_string(watch.claimedWidth) + " x " + std::to_string(watch.claimedHeight) + " pixels)");
  }
  if (writeFailed) return NoPicture(path + ": " + TakeMessage(gerror, "cannot decode"));
  if (!closed) return NoPicture(path + ": " + TakeMessage(closeError, "cannot decode"));

  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return NoPicture(path + ": the decoder gave no picture");
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf) != (alpha ? 4 : 3))
    return NoPicture(path + ": the decoder gave an unknown pixel layout");
  // A decoder that worked while the data came in must have delivered every
  // row by the end of it. GIF is the exception: its decoder reports a cut-off
  // file itself, and a first frame may rightly cover only part of the picture.
  if (watch.preparedEarly && format != "gif") {
    const auto rows = watch.rowsDelivered.size();
    const auto delivered = std::size_t(std::count(watch.rowsDelivered.begin(), watch.rowsDelivered.end(), 1));
    if (delivered < rows)
      return NoPicture(path + ": the file is cut off (" + std::to_string(delivered) + " of " +
                       std::to_string(rows) + " rows)");
  }
  return Ref<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

void CopyRows(const GdkPixbuf* picture, IMAGE* image) {
  const int width = std::min(gdk_pixbuf_get_width(picture), image->width());
  const int height = std::min(gdk_pixbuf_get_height(picture), image->height());
  const bool alpha = gdk_pixbuf_get_has_alpha(picture);
  const std::size_t stride = std::size_t(gdk_pixbuf_get_rowstride(picture));
  const guchar* source = gdk_pixbuf_read_pixels(picture);
  for (int y = 0; y < height; ++y, source += stride) {
    if (alpha)
      picture::RgbaOverBlackToPixels(source, image->row(y), width);
    else
      picture::RgbToPixels(source, image->row(y), width);
  }
}

// Puts `picture` into `image`, scaled to `width` x `height` (0: its own), if
// that fits in `available` bytes; fails only for want of memory.
ErrorOr<void> CopyIntoImage(GdkPixbuf* picture, IMAGE* image, int width, int height, bool resize,
                            std::uint64_t available) {
  const int ownWidth = gdk_pixbuf_get_width(picture);
  const int ownHeight = gdk_pixbuf_get_height(picture);
  const int targetWidth = width ? width : ownWidth;
  const int targetHeight = height ? height : ownHeight;
  if (!picture::PictureFits(targetWidth, targetHeight, available))
    return Failed(ErrorKind::TooLarge, "the size asked for is too large");
  const bool takeSize = resize || std::as_const(*image).pixels() == nullptr;

  Ref<GdkPixbuf> scaled;
  if (targetWidth != ownWidth || targetHeight != ownHeight) {
    // Only the part that lands in the image is scaled.
    const int keepWidth = takeSize ? targetWidth : std::min(targetWidth, image->width());
    const int keepHeight = takeSize ? targetHeight : std::min(targetHeight, image->height());
    scaled.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, gdk_pixbuf_get_has_alpha(picture), 8, keepWidth, keepHeight));
    if (!scaled) return Failed(ErrorKind::OutOfMemory, "not enough memory to scale the picture");
    gdk_pixbuf_scale(picture, scaled.get(), 0, 0, keepWidth, keepHeight, 0, 0, double(targetWidth) / ownWidth,
                     double(targetHeight) / ownHeight, GDK_INTERP_BILINEAR);
    picture = scaled.get();
  }

  if (takeSize) {
    // The new pixels come with huge pages asked for (see image.cpp).
    if (!image->Resize(targetWidth, targetHeight))
      return Failed(ErrorKind::OutOfMemory, "not enough memory for the picture");
  } else {
    FillPixels(image->pixels(), std::size_t(image->width()) * std::size_t(image->height()), 0);
  }
  CopyRows(picture, image);
  return {};
}

// The size a file claims, refused as LoadPicture refuses it.
ErrorOr<void> CheckSize(long long width, long long height, std::uint64_t available, const std::string& path) {
  if (picture::PictureFits(width, height, available)) return {};
  const bool none = width <= 0 || height <= 0;
  return Failed(none ? ErrorKind::NotAPicture : ErrorKind::TooLarge,
                path + (none ? ": the picture has no pixels (" : ": the picture is too large (") +
                    std::to_string(width) + " x " + std::to_string(height) + " pixels)");
}

bool Always(std::span<const std::uint8_t>) { return true; }

// What the stream takes beside the decoder's own memory, with room to
// spare: its strips in flight and the libraries' (a 96 MP job peaks at
// about 80 MB of which 15 MB are the program itself). Kept free too when a
// pipe is read whole into memory.
constexpr std::uint64_t kStreamBytes = std::uint64_t(64) << 20;

std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// A file opened and, when a reader of the table takes it, its reader; the
// source then stands at the file's start for gdk-pixbuf.
struct Opening {
  std::unique_ptr<picture::PictureSource> source;
  std::unique_ptr<picture::RowReader> reader;
  std::uint64_t held = 0;  // a pipe's bytes read into memory
};

ErrorOr<Opening> Open(const std::string& path, std::uint64_t available) {
  auto opened = picture::PictureSource::Open(path);
  if (!opened) return opened.release_error();
  Opening opening{opened.release_value(), nullptr};
  if (auto head = opening.source->ReadHead(); !head) return head.release_error();
  const std::span<const std::uint8_t> head(opening.source->head(), opening.source->headSize());
  if (head.empty()) {
    // A FIFO that nobody has opened to write ends at once, as an empty one.
    if (!opening.source->seekable())
      return Failed(ErrorKind::CannotOpen, path + ": nothing was written into the pipe");
    return NoPicture(path + ": the file is empty");
  }
  for (const picture::ReaderKind& kind : picture::Readers()) {
    if (!kind.sniff(head)) continue;
    if (!opening.source->seekable() && kind.seeks && kind.seeks(head)) {
      // Read out of order: the pipe's bytes into memory first, if they fit.
      auto whole = opening.source->ReadWhole(available > kStreamBytes ? available - kStreamBytes : 0);
      if (!whole) return whole.release_error();
      opening.source = whole.release_value();
      opening.held = opening.source->Size();
    }
    auto reader = kind.open(*opening.source);
    if (!reader) return reader.release_error();
    opening.reader = reader.release_value();
    if (opening.reader) {
      opening.source->Forget();
    } else if (!opening.source->Rewind()) {
      return Failed(ErrorKind::CannotOpen, path + ": cannot read the pipe again from its start");
    }
    break;
  }
  return opening;
}

// What the decoder holds beside the rows, refused where it does not fit.
ErrorOr<void> CheckHeld(const Opening& opening, std::uint64_t available, const std::string& path) {
  const std::uint64_t held = opening.held + opening.reader->HeldBytes();
  if (held == 0 || held + kStreamBytes <= available) return {};
  return Failed(ErrorKind::TooLarge, path + ": the picture is too large (" + std::to_string(opening.reader->width()) +
                                         " x " + std::to_string(opening.reader->height()) +
                                         " pixels): its decoder needs " + Megabytes(held) + ", and the strips " +
                                         Megabytes(kStreamBytes) + ", " + Megabytes(available) + " are free");
}

// The picture read whole by its reader at its own size, into `image` as
// LoadPicture places it.
ErrorOr<void> LoadRows(Opening& opening, IMAGE* image, std::uint64_t available) {
  picture::RowReader& rows = *opening.reader;
  const std::string& path = opening.source->path();
  const long long ownWidth = rows.width(), ownHeight = rows.height();
  const std::uint64_t held = opening.held + rows.HeldBytes();
  if (auto fits = CheckSize(ownWidth, ownHeight, available > held ? available - held : 0, path); !fits) {
    if (held == 0 || !picture::PictureFits(ownWidth, ownHeight, UINT64_MAX)) return fits;
    return Failed(ErrorKind::TooLarge, fits.error().detail + ": its decoder needs " + Megabytes(held) +
                                           " beside the pixels, " + Megabytes(available) + " are free");
  }
  rows.set_clear_top(true);
  IMAGE decoded{int(ownWidth), int(ownHeight)};
  if (decoded.width() == 0) return Failed(ErrorKind::OutOfMemory, "not enough memory for the picture");
  if (auto read = rows.Read(decoded.pixels(), std::ptrdiff_t(ownWidth), int(ownHeight)); !read) return read;
  const bool takesSize = std::as_const(*image).pixels() == nullptr ||
                         (image->width() == ownWidth && image->height() == ownHeight);
  if (takesSize) {
    image->TakePixels(std::move(decoded));
    return {};
  }
  // The image keeps its size: black, with the picture at (0, 0), cut off.
  FillPixels(image->pixels(), std::size_t(image->width()) * std::size_t(image->height()), 0);
  const int width = std::min<int>(int(ownWidth), image->width()), height = std::min<int>(int(ownHeight), image->height());
  for (int y = 0; y < height; ++y) std::copy_n(decoded.row(y), width, image->row(y));
  return {};
}

// The rows of a file through one of the table's readers, with the source
// it reads.
class SourceRows : public PictureRows {
 public:
  explicit SourceRows(Opening opening) : opening_(std::move(opening)) {}
  int width() const override { return opening_.reader->width(); }
  int height() const override { return opening_.reader->height(); }
  ErrorOr<void> Read(COLORREF* pixels, std::ptrdiff_t stride, int count) override {
    return picture::OutOfMemoryTold(kNoRowMemory, [&] { return opening_.reader->Read(pixels, stride, count); });
  }

 private:
  Opening opening_;
};

// The rows of a picture gdk-pixbuf decoded whole: a pipe in a format none
// of the readers takes, which cannot be read again by LoadPicture.
class PixbufRows : public PictureRows {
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
        picture::RgbaOverBlackToPixels(source, pixels + r * stride, width());
      else
        picture::RgbToPixels(source, pixels + r * stride, width());
    }
    next_ += count;
    return {};
  }

 private:
  Ref<GdkPixbuf> picture_;
  int next_ = 0;
};

ErrorOr<void> Load(IMAGE* image, LPCWSTR path, int width, int height, bool resize) {
  // The reason goes back to the caller; the decoders' own words stay off stderr.
  const picture::QuietLibraryLog quiet;
  if (!image) return Failed(ErrorKind::BadRequest, "no image to load into");
  if (!path || !*path) return Failed(ErrorKind::BadRequest, "no file name");
  if (width < 0 || height < 0) return Failed(ErrorKind::BadRequest, "a negative size was asked for");
  const auto native = NativePath(path);
  if (!native) return Failed(ErrorKind::CannotOpen, "the file name is not valid Unicode");

  const std::uint64_t available = picture::AvailableMemory();
  Ref<GdkPixbuf> picture;
  {
    // A size asked for is gdk-pixbuf's to scale to; a picture at its own
    // size goes through the table's readers when one takes it.
    std::unique_ptr<picture::PictureSource> source;
    if (width || height || resize) {
      auto opened = picture::PictureSource::Open(*native);
      if (!opened) return opened.release_error();
      source = opened.release_value();
    } else {
      auto opened = Open(*native, available);
      if (!opened) return opened.release_error();
      Opening opening = opened.release_value();
      if (opening.reader) return LoadRows(opening, image, available);
      source = std::move(opening.source);
    }
    auto decoded = Decode(*source, available);
    if (!decoded) return decoded.release_error();
    picture = decoded.release_value();
  }
  return CopyIntoImage(picture.get(), image, width, height, resize, available);
}


ErrorOr<std::unique_ptr<PictureRows>> OpenRows(LPCWSTR path) {
  if (!path || !*path) return Failed(ErrorKind::BadRequest, "no file name");
  const auto native = NativePath(path);
  if (!native) return Failed(ErrorKind::CannotOpen, "the file name is not valid Unicode");
  const std::uint64_t available = picture::AvailableMemory();
  auto opened = Open(*native, available);
  if (!opened) return opened.release_error();
  Opening opening = opened.release_value();
  if (opening.reader) {
    const std::uint64_t unlimited = UINT64_MAX;
    if (auto fits = CheckSize(opening.reader->width(), opening.reader->height(), unlimited, *native); !fits)
      return fits.release_error();
    if (auto held = CheckHeld(opening, available, *native); !held) return held.release_error();
    return std::unique_ptr<PictureRows>(std::make_unique<SourceRows>(std::move(opening)));
  }
  // A file is LoadPicture's to read again; a pipe (also one already read into
  // memory for a reader that then left it) is read once: what no reader takes
  // is decoded whole here.
  if (opening.source->seekable() && opening.held == 0) return std::unique_ptr<PictureRows>();
  const picture::QuietLibraryLog quiet;
  auto decoded = Decode(*opening.source, available > opening.held ? available - opening.held : 0);
  if (!decoded) return decoded.release_error();
  return std::unique_ptr<PictureRows>(std::make_unique<PixbufRows>(decoded.release_value()));
}

}  // namespace

namespace picture {

std::span<const ReaderKind> Readers() {
  static constexpr ReaderKind kReaders[] = {
      {"jpeg", IsJpeg, nullptr, OpenJpeg},
      {"png", IsPng, nullptr, OpenPng},
      {"bmp", IsBmp, BmpSeeks, OpenBmp},
      {"tiff", IsTiff, Always, OpenTiff},
  };
  return kReaders;
}

Error CutOff(const std::string& path, long long rows, long long height) {
  return Error::From(ErrorKind::NotAPicture, path + ": the file is cut off (" + std::to_string(rows) + " of " +
                                                 std::to_string(height) + " rows)");
}

Error Damaged(const std::string& path, const std::string& reason) {
  return Error::From(ErrorKind::NotAPicture, path + ": the file is damaged (" + reason + ")");
}

}  // namespace picture

ErrorOr<void> LoadPicture(IMAGE* image, LPCWSTR path) {
  return picture::OutOfMemoryTold(kNoMemory, [&] { return Load(image, path, 0, 0, false); });
}

ErrorOr<void> LoadPictureScaled(IMAGE* image, LPCWSTR path, int width, int height, bool resize) {
  return picture::OutOfMemoryTold(kNoMemory, [&] { return Load(image, path, width, height, resize); });
}

ErrorOr<std::unique_ptr<PictureRows>> OpenPictureRows(LPCWSTR path) {
  return picture::OutOfMemoryTold(kNoMemory, [&] { return OpenRows(path); });
}

}  // namespace kit
