// SPDX-License-Identifier: MIT
// Loading pictures: the strip readers of the formats table first, the whole
// reader for every other file; the kit places the result in an IMAGE.
#include "kit/image.h"
#include "kit/memory_budget.h"
#include "kit/native_path.h"
#include "kit/picture/formats.h"
#include "kit/picture/library_log.h"
#include "kit/picture/out_of_memory.h"
#include "kit/picture/picture.h"
#include "kit/picture/reader.h"
#include "kit/picture/source.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace kit {
namespace {

Error Failed(ErrorKind kind, std::string detail) { return Error::From(kind, std::move(detail)); }

// The size a file claims, refused as LoadPicture refuses it.
ErrorOr<void> CheckSize(long long width, long long height, std::uint64_t available) {
  if (picture::PictureFits(width, height, available)) return {};
  const bool none = width <= 0 || height <= 0;
  return Failed(none ? ErrorKind::NotAPicture : ErrorKind::TooLarge, {}).With(width, height);
}

// What the stream takes beside the decoder's own memory, with room to
// spare: its strips in flight and the libraries' (a 96 MP job peaks at
// about 80 MB of which 15 MB are the program itself). Kept free too when a
// pipe is read whole into memory.
constexpr std::uint64_t kStreamBytes = std::uint64_t(64) << 20;

// A file opened and, when a strip reader of the formats table takes it, its
// reader; the source then stands at the file's start for the whole reader.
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
    return Failed(ErrorKind::EmptyFile, {});
  }
  for (const picture::Format& format : picture::Formats()) {
    if (!format.openRows || !format.sniff(head)) continue;
    if (!opening.source->seekable() && format.readSeeks && format.readSeeks(head)) {
      // Read out of order: the pipe's bytes into memory first, if they fit.
      auto whole = opening.source->ReadWhole(available > kStreamBytes ? available - kStreamBytes : 0);
      if (!whole) return whole.release_error();
      opening.source = whole.release_value();
      opening.held = opening.source->Size();
    }
    auto reader = format.openRows(*opening.source);
    if (!reader) return reader.release_error();
    opening.reader = reader.release_value();
    if (opening.reader) {
      opening.source->Forget();
    } else if (!opening.source->Rewind()) {
      return Failed(ErrorKind::CannotOpen, std::strerror(ESPIPE));
    }
    break;
  }
  return opening;
}

// What the decoder holds beside the rows, refused where it does not fit.
ErrorOr<void> CheckHeld(const Opening& opening, std::uint64_t available) {
  const std::uint64_t held = opening.held + opening.reader->HeldBytes();
  if (held == 0 || held + kStreamBytes <= available) return {};
  // Its decoder's memory and the strips' do not fit: too large for this machine, as its pixels.
  return Failed(ErrorKind::TooLarge, {}).With(opening.reader->width(), opening.reader->height());
}

// The picture read whole by its reader at its own size, into `image` as
// LoadPicture places it.
ErrorOr<void> LoadRows(Opening& opening, IMAGE* image, std::uint64_t available) {
  picture::RowReader& rows = *opening.reader;
  const long long ownWidth = rows.width(), ownHeight = rows.height();
  const std::uint64_t held = opening.held + rows.HeldBytes();
  if (auto fits = CheckSize(ownWidth, ownHeight, available > held ? available - held : 0); !fits) {
    if (held == 0 || !picture::PictureFits(ownWidth, ownHeight, UINT64_MAX)) return fits;
    // The pixels would fit alone, not beside what their decoder holds.
    return Failed(ErrorKind::TooLarge, {}).With(ownWidth, ownHeight);
  }
  rows.set_clear_top(true);
  IMAGE decoded{int(ownWidth), int(ownHeight)};
  if (decoded.width() == 0) return Failed(ErrorKind::OutOfMemory, {});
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
    return picture::OutOfMemoryTold([&] { return opening_.reader->Read(pixels, stride, count); });
  }

 private:
  Opening opening_;
};

ErrorOr<void> Load(IMAGE* image, LPCWSTR path) {
  // The reason goes back to the caller; the decoders' own words stay off stderr.
  const picture::QuietLibraryLog quiet;
  if (!image) return Failed(ErrorKind::BadRequest, "no image to load into");
  if (!path || !*path) return Failed(ErrorKind::BadRequest, "no file name");
  const auto native = NativePath(path);
  if (!native) return Failed(ErrorKind::NotUnicode, {});

  const std::uint64_t available = picture::AvailableMemory();
  auto opened = Open(*native, available);
  if (!opened) return opened.release_error();
  Opening opening = opened.release_value();
  if (!opening.reader) {
    // What no strip reader takes is read whole.
    auto whole = picture::ReadWhole(*opening.source, available);
    if (!whole) return whole.release_error();
    opening.reader = whole.release_value();
    // Its bytes are no longer needed, only the picture (a pipe's in memory among them).
    opening.source.reset();
    opening.held = 0;
  }
  return LoadRows(opening, image, available);
}

ErrorOr<std::unique_ptr<PictureRows>> OpenRows(LPCWSTR path) {
  if (!path || !*path) return Failed(ErrorKind::BadRequest, "no file name");
  const auto native = NativePath(path);
  if (!native) return Failed(ErrorKind::NotUnicode, {});
  const std::uint64_t available = picture::AvailableMemory();
  auto opened = Open(*native, available);
  if (!opened) return opened.release_error();
  Opening opening = opened.release_value();
  if (opening.reader) {
    const std::uint64_t unlimited = UINT64_MAX;
    if (auto fits = CheckSize(opening.reader->width(), opening.reader->height(), unlimited); !fits)
      return fits.release_error();
    if (auto held = CheckHeld(opening, available); !held) return held.release_error();
    return std::unique_ptr<PictureRows>(std::make_unique<SourceRows>(std::move(opening)));
  }
  // A file is LoadPicture's to read again; a pipe (also one already read into
  // memory for a reader that then left it) is read once: what no reader takes
  // is decoded whole here.
  if (opening.source->seekable() && opening.held == 0) return std::unique_ptr<PictureRows>();
  const picture::QuietLibraryLog quiet;
  auto whole = picture::ReadWhole(*opening.source, available > opening.held ? available - opening.held : 0);
  if (!whole) return whole.release_error();
  opening.reader = whole.release_value();
  // The pipe's bytes go with the source: only the picture stays.
  opening.source.reset();
  opening.held = 0;
  return std::unique_ptr<PictureRows>(std::make_unique<SourceRows>(std::move(opening)));
}

}  // namespace

namespace picture {

Error CutOff(long long rows, long long height) { return Error::From(ErrorKind::CutOff).With(rows, height); }

Error Damaged(const std::string& reason) { return Error::From(ErrorKind::NotAPicture, reason); }

}  // namespace picture

ErrorOr<void> LoadPicture(IMAGE* image, LPCWSTR path) {
  return picture::OutOfMemoryTold([&] { return Load(image, path); });
}

ErrorOr<std::unique_ptr<PictureRows>> OpenPictureRows(LPCWSTR path) {
  return picture::OutOfMemoryTold([&] { return OpenRows(path); });
}

}  // namespace kit
