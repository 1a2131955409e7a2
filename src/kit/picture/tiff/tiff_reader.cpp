// SPDX-License-Identifier: MIT
// TIFF bands through TIFFRGBAImageGet, on the picture source's bytes.
#include "kit/picture/tiff/tiff_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/picture/byte_order.h"
#include "kit/picture/tiff/tiff_library.h"

namespace kit::picture {
namespace {

// Decodes a TIFF from the top row down into COLORREF rows, with libtiff reading the source through
// the callbacks below. Open sets up the decoder and picks one of two paths: single scanlines for
// common 8-bit strip layouts, or bands converted by libtiff's RGBA interface. A null reader means
// that the file is left to another decoder, while an Error is a verdict on the file or on memory.
// Read then delivers rows in order on the chosen path; both paths advance next_, and a decoding
// failure is kept in failed_ and returned from then on.
constexpr std::uint64_t kMaxBandBytes = std::uint64_t(64) << 20;

// libtiff's view of the source: a position of its own, reads by offset.
struct Handle {
  // Borrowed: the source must outlive the reader, since libtiff reads through it until the TIFF is
  // closed.
  PictureSource* file = nullptr;
  std::uint64_t position = 0;
  std::string error;
};

// Repeats short reads until size bytes have come or the source ends, so a result below size means
// the end of the file. The position moves only on success; after an error it stays where it was.
tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) {
  auto* handle = static_cast<Handle*>(h);
  std::size_t got = 0;
  while (got < std::size_t(size)) {
    const std::ptrdiff_t n =
        handle->file->ReadAt(handle->position + got, static_cast<char*>(buffer) + got, std::size_t(size) - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += std::size_t(n);
  }
  handle->position += got;
  return tmsize_t(got);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
// Only sets the position and reads nothing. toff_t is unsigned, so a backward step arrives as a
// huge number and the addition wraps round to the right place.
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* handle = static_cast<Handle*>(h);
  if (whence == SEEK_SET) handle->position = offset;
  else if (whence == SEEK_CUR) handle->position += offset;
  else if (whence == SEEK_END) handle->position = handle->file->Size() + offset;
  return handle->position;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<Handle*>(h)->file->Size(); }
// Offers the source's in-memory bytes as the mapping. Returning 0 tells libtiff that there is
// none, and it goes on with ReadProc. The size is that of the bytes really held, which can be less
// than Size.
int MapProc(thandle_t h, void** base, toff_t* size) {
  auto* handle = static_cast<Handle*>(h);
  const std::uint8_t* bytes = handle->file->Map();
  if (!bytes) return 0;
  *base = const_cast<std::uint8_t*>(bytes);
  *size = handle->file->MappedSize();
  return 1;
}
// Nothing to release: the bytes belong to the source, which keeps them until it is dropped.
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps the first message since error was last cleared, cut to 511 characters; Read clears it
// before each decoding call. Returning 1 marks the message as handled, so libtiff prints nothing
// itself.
int OnError(TIFF*, void* data, const char*, const char* format, va_list args) {
  char message[512];
  std::vsnprintf(message, sizeof message, format, args);
  auto* handle = static_cast<Handle*>(data);
  if (handle->error.empty()) handle->error = message;
  return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffReader final : public RowReader {
 public:
  // The RGBA state refers to the open TIFF, so it is ended before the TIFF is closed. Both steps
  // are conditional because Open can drop a reader that is only half set up.
  ~TiffReader() override {
    if (begun_) Tiff()->RGBAImageEnd(&image_);
    if (tiff_) Tiff()->Close(tiff_);
  }
  static Opened Open(PictureSource& file);
  int width() const override { return int(width_); }
  int height() const override { return int(height_); }
  std::uint64_t HeldBytes() const override {
    return band_.size() * sizeof(std::uint32_t) + rawBytes_ + copyBytes_;
  }
  ErrorOr<void> Read(COLORREF* pixels, std::ptrdiff_t stride, int count) override;

 private:
  // libtiff holds this member's address for its callbacks and its error handler.
  Handle handle_;
  TIFF* tiff_ = nullptr;
  TIFFRGBAImage image_{};
  bool begun_ = false;
  std::uint32_t width_ = 0, height_ = 0, bandRows_ = 0;
  std::vector<std::uint32_t> band_;
  std::uint32_t bandTop_ = 0, bandHeld_ = 0;  // the rows in band_
  // The next row to deliver, from 0 to height_.
  std::uint32_t next_ = 0;
  // Once set, Read returns this error without touching libtiff again.
  std::optional<Error> failed_;
  // The common layouts are read a row at a time in their own samples
  // (libtiff decodes a strip as far as the rows asked for, however tall the
  // strip): 8 bits a sample, interleaved, RGB, RGBA or grey.
  enum class Rows { kBands, kRgb, kRgbaAssociated, kRgbaUnassociated, kGrey } rows_ = Rows::kBands;
  // One row of samples as libtiff decodes it; empty when rows_ is kBands.
  std::vector<std::uint8_t> scanline_;
  // libtiff reads a compressed strip whole before the rows in it.
  std::uint64_t rawBytes_ = 0;
  // A tiled file's copy in memory.
  std::uint64_t copyBytes_ = 0;
  static Rows RowsOf(TIFF* tiff);
  ErrorOr<void> ReadScanlines(COLORREF* pixels, std::ptrdiff_t stride, int count);
};

// The rows before the first strip or tile that is not within the file: all
// a cut-off file has. (A file of millions of them is left to the reads to
// find out.)
std::optional<Error> CutOffAt(TIFF* tiff, PictureSource& file, std::uint32_t rows, std::uint32_t height) {
  const std::uint64_t size = file.Size();
  const tstrile_t pieces = Tiff()->IsTiled(tiff) ? Tiff()->NumberOfTiles(tiff) : Tiff()->NumberOfStrips(tiff);
  // Tiles are numbered across, then down, so the tiles in one row are the total divided by the
  // rows of tiles. With height 100 and tiles 64 high there are (100 + 63) / 64 = 2 rows of tiles;
  // 6 tiles make 3 across, and a cut at tile 4 is in band 4 / 3 = 1, leaving 64 whole rows.
  const tstrile_t across = Tiff()->IsTiled(tiff) ? pieces / ((height + rows - 1) / rows) : 1;
  constexpr tstrile_t kMostChecked = 1 << 20;
  for (tstrile_t i = 0; i < pieces && pieces <= kMostChecked; ++i) {
    const std::uint64_t offset = Tiff()->GetStrileOffset(tiff, i), bytes = Tiff()->GetStrileByteCount(tiff, i);
    if (offset + bytes > size) {
      // The test avoids a division by zero when the file has fewer tiles than rows of tiles.
      const std::uint64_t band = across ? i / across : 0;
      return CutOff((long long)std::min<std::uint64_t>(band * rows, height), height);
    }
  }
  return std::nullopt;
}

// The layout read a row at a time, or kBands for libtiff's RGBA bands.
TiffReader::Rows TiffReader::RowsOf(TIFF* tiff) {
  std::uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, photometric = 0, extraCount = 0;
  std::uint16_t format = SAMPLEFORMAT_UINT;
  Tiff()->GetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  if (format != SAMPLEFORMAT_UINT) return Rows::kBands;
  std::uint16_t* extra = nullptr;
  Tiff()->GetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  Tiff()->GetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  Tiff()->GetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  Tiff()->GetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  // Photometric has no default in libtiff, so it is asked for with GetField, and a file without
  // the tag goes to the bands.
  if (!Tiff()->GetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) || bits != 8 || planar != PLANARCONFIG_CONTIG ||
      Tiff()->IsTiled(tiff))
    return Rows::kBands;
  if (photometric == PHOTOMETRIC_MINISBLACK && samples == 1 && extraCount == 0) return Rows::kGrey;
  if (photometric != PHOTOMETRIC_RGB) return Rows::kBands;
  if (samples == 3 && extraCount == 0) return Rows::kRgb;
  if (samples == 4 && extraCount == 1 && extra[0] == EXTRASAMPLE_ASSOCALPHA) return Rows::kRgbaAssociated;
  if (samples == 4 && extraCount == 1 && extra[0] == EXTRASAMPLE_UNASSALPHA) return Rows::kRgbaUnassociated;
  return Rows::kBands;
}

Opened TiffReader::Open(PictureSource& file) {
  // Without libtiff here, the file is gdk-pixbuf's to read.
  if (!Tiff()) return std::unique_ptr<RowReader>();
  // On the heap from the start, because libtiff is given the address of handle_, which must not
  // change when the reader is handed to the caller.
  auto reader = std::make_unique<TiffReader>();
  reader->handle_.file = &file;
  TIFFOpenOptions* options = Tiff()->OpenOptionsAlloc();
  if (!options) return std::unique_ptr<RowReader>();
  Tiff()->OpenOptionsSetErrorHandlerExtR(options, OnError, &reader->handle_);
  Tiff()->OpenOptionsSetWarningHandlerExtR(options, OnWarning, &reader->handle_);
  auto open = [&](const char* mode) {
    return Tiff()->ClientOpenExt(file.path().c_str(), mode, &reader->handle_, ReadProc, WriteProc, SeekProc, CloseProc,
                             SizeProc, MapProc, UnmapProc, options);
  };
  // Read, not mapped; but libtiff's reads of uncompressed tiles fail where
  // its mapped ones do not, so a tiled file is "mapped": read into memory
  // whole (see PictureSource::Map), counted in HeldBytes.
  reader->tiff_ = open("rm");
  if (reader->tiff_ && Tiff()->IsTiled(reader->tiff_)) {
    Tiff()->Close(reader->tiff_);
    // The first open moved the position while reading the header and directory; the second must
    // begin at the start of the file.
    reader->handle_.position = 0;
    reader->tiff_ = open("r");
    reader->copyBytes_ = file.inMemory() ? 0 : file.MappedSize();  // a pipe's bytes are counted already
  }
  Tiff()->OpenOptionsFree(options);
  TIFF* tiff = reader->tiff_;
  if (!tiff) return std::unique_ptr<RowReader>();
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  Tiff()->GetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  Tiff()->GetField(tiff, TIFFTAG_IMAGEWIDTH, &reader->width_);
  Tiff()->GetField(tiff, TIFFTAG_IMAGELENGTH, &reader->height_);
  // Fields that could not be read are still 0 and are turned down here. The upper limit keeps
  // width() and height() valid as int. Returning drops the reader, whose destructor closes the
  // TIFF.
  if (orientation != ORIENTATION_TOPLEFT || reader->width_ == 0 || reader->height_ == 0 ||
      reader->width_ > INT32_MAX || reader->height_ > INT32_MAX)
    return std::unique_ptr<RowReader>();
  reader->rows_ = RowsOf(tiff);
  if (reader->rows_ != Rows::kBands) {
    std::uint32_t perStrip = reader->height_;
    Tiff()->GetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &perStrip);
    // A file without the tag gets libtiff's default of 2^32 - 1 rows, which becomes the picture's
    // height: one strip. The lower bound of 1 keeps a zero from the file out of the row
    // arithmetic.
    perStrip = std::clamp<std::uint32_t>(perStrip, 1, reader->height_);
    const tmsize_t bytes = Tiff()->ScanlineSize(tiff);
    if (bytes <= 0) return std::unique_ptr<RowReader>();
    try {
      reader->scanline_.resize(std::size_t(bytes));
    } catch (const std::bad_alloc&) {
      return Error::From(ErrorKind::OutOfMemory);
    }
    if (auto cut = CutOffAt(tiff, file, perStrip, reader->height_)) return *cut;
    std::uint16_t compression = COMPRESSION_NONE;
    Tiff()->GetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE)
      for (tstrile_t i = 0, strips = Tiff()->NumberOfStrips(tiff); i < strips && strips <= (1u << 20); ++i)
        reader->rawBytes_ = std::max<std::uint64_t>(reader->rawBytes_, Tiff()->GetStrileByteCount(tiff, i));
    return std::unique_ptr<RowReader>(std::move(reader));
  }
  char message[1024] = {};
  // The 1 asks libtiff to stop at the first decoding error, so that RGBAImageGet reports failure
  // instead of carrying on with damaged data.
  if (!Tiff()->RGBAImageOK(tiff, message) || !Tiff()->RGBAImageBegin(&reader->image_, tiff, 1, message))
    return std::unique_ptr<RowReader>();
  reader->begun_ = true;
  // libtiff's own default is bottom-left, which would deliver the rows of a band upside down.
  reader->image_.req_orientation = ORIENTATION_TOPLEFT;
  std::uint32_t rows = 0;
  if (Tiff()->IsTiled(tiff)) {
    Tiff()->GetField(tiff, TIFFTAG_TILELENGTH, &rows);
  } else {
    rows = reader->height_;
    Tiff()->GetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
  }
  rows = std::clamp<std::uint32_t>(rows, 1, reader->height_);
  // A band takes 4 bytes a pixel and must fit in 64 MiB: at 10000 pixels wide, 1677 rows pass and
  // 1678 do not. The product is taken in 64 bits so that it cannot wrap before the comparison.
  if (std::uint64_t(rows) * reader->width_ * 4 > kMaxBandBytes) return std::unique_ptr<RowReader>();
  reader->bandRows_ = rows;

  if (auto cut = CutOffAt(tiff, file, rows, reader->height_)) return *cut;
  try {
    reader->band_.resize(std::size_t(rows) * reader->width_);
  } catch (const std::bad_alloc&) {
    return Error::From(ErrorKind::OutOfMemory);
  }
  return std::unique_ptr<RowReader>(std::move(reader));
}

ErrorOr<void> TiffReader::ReadScanlines(COLORREF* pixels, std::ptrdiff_t stride, int count) {
  std::uint8_t* in = scanline_.data();
  for (int r = 0; r < count; ++r, ++next_) {
    handle_.error.clear();
    // next_ only grows, so a compressed strip is decoded forwards without starting again. The last
    // argument, the sample plane, has no effect on interleaved data.
    if (Tiff()->ReadScanline(tiff_, in, next_, 0) != 1) {
      failed_ = Damaged(handle_.error.empty() ? "" : handle_.error);
      return *failed_;
    }
    COLORREF* out = pixels + r * stride;
    switch (rows_) {
      case Rows::kRgb:
        RgbToPixels(in, out, int(width_));
        break;
      case Rows::kGrey:
        // Copies the grey value into all three colour bytes: 0x7F becomes 0x7F7F7F.
        for (std::uint32_t x = 0; x < width_; ++x) out[x] = COLORREF(in[x]) * 0x010101u;
        break;
      case Rows::kRgbaUnassociated:
        // libtiff's RGBA interface premultiplies such samples (rounded), and
        // gdk-pixbuf takes the result as it comes.
        for (std::uint32_t x = 0; x < width_ * 4; x += 4) {
          const unsigned a = in[x + 3];
          // Adding 127 rounds to nearest: 201 at alpha 128 gives (25728 + 127) / 255 = 101, where
          // plain division would give 100. The row is changed in place, which is harmless because
          // the next ReadScanline overwrites it.
          for (int c = 0; c < 3; ++c) in[x + c] = std::uint8_t((in[x + c] * a + 127) / 255);
        }
        [[fallthrough]];
      case Rows::kRgbaAssociated:
        RgbaOverBlackToPixels(in, out, int(width_));
        break;
      case Rows::kBands:
        break;
    }
  }
  return {};
}

ErrorOr<void> TiffReader::Read(COLORREF* pixels, std::ptrdiff_t stride, int count) {
  if (failed_) return *failed_;
  // next_ does not pass height_, so the subtraction cannot wrap. With 40 rows and 32 delivered, a
  // count of 8 passes and 9 fails; that failure is kept like a decoding error.
  if (count < 0 || std::uint32_t(count) > height_ - next_) {
    failed_ = Error::From(ErrorKind::BadRequest, "more rows asked for than the picture has");
    return *failed_;
  }
  if (rows_ != Rows::kBands) return ReadScanlines(pixels, stride, count);
  for (int r = 0; r < count; ++r, ++next_) {
    // True at the first row too, as bandHeld_ starts at 0. With 16-row bands and 40 rows, row 32
    // loads a band with bandTop_ 32 and min(16, 8) = 8 rows. Starting at a multiple of bandRows_
    // keeps the band on strip or tile boundaries, so none is decoded for two bands.
    if (next_ >= bandTop_ + bandHeld_) {
      bandTop_ = next_ - next_ % bandRows_;
      bandHeld_ = std::min(bandRows_, height_ - bandTop_);
      image_.row_offset = int(bandTop_);
      image_.col_offset = 0;
      handle_.error.clear();
      if (!Tiff()->RGBAImageGet(&image_, band_.data(), width_, bandHeld_)) {
        failed_ = Damaged(handle_.error.empty() ? "" : handle_.error);
        return *failed_;
      }
    }
    const std::uint32_t* in = band_.data() + std::size_t(next_ - bandTop_) * width_;
    COLORREF* out = pixels + r * stride;
    if (image_.alpha)
      RgbaOverBlackToPixels(reinterpret_cast<const std::uint8_t*>(in), out, int(width_));
    else
      for (std::uint32_t x = 0; x < width_; ++x) out[x] = in[x] & 0xFFFFFF;
  }
  return {};
}

}  // namespace

// The first two bytes give the file's byte order and the next two hold 42 in that order. The size
// is tested first, so a shorter head gives false without being read.
bool IsTiff(std::span<const std::uint8_t> head) {
  return head.size() >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                              (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42));
}

Opened OpenTiff(PictureSource& source) { return TiffReader::Open(source); }

}  // namespace kit::picture
