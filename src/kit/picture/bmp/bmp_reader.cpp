// SPDX-License-Identifier: MIT
// BMP rows: the header read from the first bytes, the rows converted as they are read.
#include "kit/picture/bmp/bmp_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kit::picture {
namespace {

// Rows of file bytes read at once, at most about this much.
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;
constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kBiRgb = 0, kBiBitfields = 3;
// The most bytes before the pixels a BMP of unknown size may have.
constexpr std::uint64_t kMostBeforePixels = std::uint64_t(64) << 20;

// The top byte is widened to unsigned before its shift: as an int, a byte of 0x80 or more would
// run into the sign bit.
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// One colour channel of a 16 or 32-bit pixel.
struct Channel {
  int shift = 0, bits = 0;
  // Accepts one unbroken run of set bits. For 0x03E0 the shift is 5 and the popcount 5, and the
  // shifted mask 0x1F has five trailing ones, so it passes. For 0x0505 the popcount is 4 but only
  // one trailing one follows, so it is refused.
  static std::optional<Channel> Of(std::uint32_t mask) {
    if (mask == 0) return std::nullopt;
    Channel c;
    c.shift = std::countr_zero(mask);
    c.bits = std::popcount(mask);
    if (std::countr_one(mask >> c.shift) != c.bits || c.bits < 4) return std::nullopt;  // not contiguous, or thin
    return c;
  }
  // Scales the channel to 8 bits. Narrow values repeat their bits so that full intensity becomes
  // 255: the 5-bit value 10110 is first moved up to 10110000, then its top three bits fill the
  // gap, giving 10110101.
  unsigned Get(std::uint32_t pixel) const {
    const unsigned v = unsigned((pixel >> shift) & ((std::uint64_t(1) << bits) - 1u));  // a mask of all 32 bits too
    if (bits >= 8) return v >> (bits - 8);
    unsigned out = v << (8 - bits);
    for (int have = bits; have < 8; have += bits) out |= v << (8 - bits) >> have;
    return out & 0xFF;
  }
};

// Open checks the header and fills in the layout; Read then delivers rows strictly from the top, a
// chunk at a time, and passes each stored row to Convert.
class BmpReader final : public RowReader {
 public:
  // Null when the file is left to gdk-pixbuf; an error when it is cut off.
  static Opened Open(PictureSource& file);
  int width() const override { return width_; }
  int height() const override { return height_; }
  ErrorOr<void> Read(COLORREF* pixels, std::ptrdiff_t stride, int count) override;

 private:
  // Converts one stored row to `width_` pixels. The file keeps blue first while a COLORREF has red
  // in its low byte, so the channels change places.
  void Convert(const std::uint8_t* in, COLORREF* out) const;

  // Borrowed, not owned: the source must outlive the reader.
  PictureSource* file_ = nullptr;
  int width_ = 0, height_ = 0, bits_ = 0;
  bool bottomUp_ = true;
  std::uint64_t dataOffset_ = 0, rowBytes_ = 0;
  std::array<COLORREF, 256> palette_{};  // black beyond the file's entries
  Channel red_, green_, blue_;
  // The first row not delivered yet, counted from the top whichever way the file is stored.
  int next_ = 0;
  std::vector<std::uint8_t> buffer_;
  // The first failure is kept, and later reads return it without touching the source, whose
  // position may be in the middle of a row.
  std::optional<Error> failed_;
};

void BmpReader::Convert(const std::uint8_t* in, COLORREF* out) const {
  const int w = width_;
  switch (bits_) {
    case 1:
    case 4:
    case 8: {
      const int perByte = 8 / bits_, mask = (1 << bits_) - 1;
      for (int x = 0; x < w; ++x) {
        // The leftmost pixel sits in the highest bits: with 4 bits a pixel, x = 0 shifts by 4 and
        // x = 1 by 0.
        const int shift = 8 - bits_ * (x % perByte + 1);
        out[x] = palette_[(in[x / perByte] >> shift) & mask];
      }
      break;
    }
    case 24:
      for (int x = 0; x < w; ++x, in += 3) out[x] = COLORREF(in[2]) | COLORREF(in[1]) << 8 | COLORREF(in[0]) << 16;
      break;
    case 16:
      for (int x = 0; x < w; ++x, in += 2) {
        const std::uint32_t p = Le16(in);
        out[x] = red_.Get(p) | green_.Get(p) << 8 | blue_.Get(p) << 16;
      }
      break;
    case 32:
      for (int x = 0; x < w; ++x, in += 4) {
        const std::uint32_t p = Le32(in);
        out[x] = red_.Get(p) | green_.Get(p) << 8 | blue_.Get(p) << 16;
      }
      break;
  }
}

Opened BmpReader::Open(PictureSource& file) {
  const std::uint8_t* h = file.head();
  const std::size_t size = file.headSize();
  // With 54 bytes present, the fixed header fields below, the last of which ends at byte 50, need
  // no bounds checks of their own.
  if (size < kFileHeader + 40) return std::unique_ptr<RowReader>();
  // A size of 0 tells the check that the length is unknown, as for a pipe.
  if (BmpHeaderFault(std::span(h, size), file.seekable() ? file.Size() : 0))
    return Damaged({});  // our own check: nothing a library said
  const std::uint32_t infoSize = Le32(h + 14);
  if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
    return std::unique_ptr<RowReader>();
  // The height is signed: a negative one marks rows stored top first.
  const std::int32_t w = std::int32_t(Le32(h + 18)), hh = std::int32_t(Le32(h + 22));
  const unsigned planes = Le16(h + 26), bits = Le16(h + 28);
  const std::uint32_t compression = Le32(h + 30);
  std::uint32_t colours = Le32(h + 46);
  // INT32_MIN has no positive counterpart in 32 bits, so it must be turned away before the height
  // is negated below.
  if (planes != 1 || w <= 0 || hh == 0 || hh == INT32_MIN) return std::unique_ptr<RowReader>();
  auto reader = std::make_unique<BmpReader>();
  reader->file_ = &file;
  reader->width_ = w;
  reader->height_ = hh < 0 ? -hh : hh;
  reader->bottomUp_ = hh > 0;
  reader->bits_ = int(bits);
  std::size_t at = kFileHeader + infoSize;  // where gdk-pixbuf looks next
  switch (bits) {
    case 1:
    case 4:
    case 8: {
      if (compression != kBiRgb) return std::unique_ptr<RowReader>();
      // Zero colours means a full palette, 256 entries at 8 bits. The limit is tested before the
      // multiplication, and the entries must all lie within the head bytes.
      if (colours == 0) colours = 1u << bits;
      if (colours > (1u << bits) || at + 4 * colours > size) return std::unique_ptr<RowReader>();
      // Each entry is blue, green, red and an unused byte. `at` ends up just past the palette: 54
      // + 256 * 4 = 1078 for a full 8-bit one after a 40-byte header.
      for (std::uint32_t i = 0; i < colours; ++i, at += 4)
        reader->palette_[i] = COLORREF(h[at + 2]) | COLORREF(h[at + 1]) << 8 | COLORREF(h[at]) << 16;
      break;
    }
    case 24:
      if (compression != kBiRgb) return std::unique_ptr<RowReader>();
      break;
    case 16:
    case 32: {
      std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};  // 5-5-5
      if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
      if (compression == kBiBitfields) {
        // Only after the short header: gdk-pixbuf reads the masks of a larger one otherwise.
        if (infoSize != 40 || at + 12 > size) return std::unique_ptr<RowReader>();
        // The three masks follow the header, so `at` moves from 54 to 66, where the rows must then
        // begin.
        for (int i = 0; i < 3; ++i, at += 4) masks[i] = Le32(h + at);
      } else if (compression != kBiRgb) {
        return std::unique_ptr<RowReader>();
      }
      const auto r = Channel::Of(masks[0]), g = Channel::Of(masks[1]), b = Channel::Of(masks[2]);
      if (!r || !g || !b) return std::unique_ptr<RowReader>();
      reader->red_ = *r, reader->green_ = *g, reader->blue_ = *b;
      break;
    }
    default:
      return std::unique_ptr<RowReader>();
  }
  // The rows right after the header and palette, as gdk-pixbuf reads them.
  reader->dataOffset_ = Le32(h + 10);
  if (reader->dataOffset_ != at) return std::unique_ptr<RowReader>();
  // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, which round up to 3
  // words or 12 bytes. The 64-bit product cannot overflow for any width accepted above.
  reader->rowBytes_ = (std::uint64_t(w) * bits + 31) / 32 * 4;
  if (file.seekable()) {
    const std::uint64_t room = file.Size() > at ? file.Size() - at : 0;
    const std::uint64_t rows = room / reader->rowBytes_;
    // What a short file lacks is its end. Stored bottom up, that is the top of the picture, which
    // is delivered first, so no row counts as usable; stored top down, the whole rows present
    // still do.
    if (rows < std::uint64_t(reader->height_))
      return CutOff(reader->bottomUp_ ? 0 : (long long)rows, reader->height_);
  } else if (reader->bottomUp_) {
    return Error::From(ErrorKind::BadRequest, "a bottom-up BMP must be read from a seekable source");
  }
  // A pipe goes on from the start of the rows.
  if (!file.seekable()) {
    // The header was only looked at through head(); Read on a pipe still starts at the file's
    // first byte, so these bytes have to be consumed. One call may return fewer than asked for.
    std::vector<std::uint8_t> skip(at);
    for (std::size_t got = 0; got < at;) {
      const std::ptrdiff_t n = file.Read(skip.data() + got, at - got);
      if (n <= 0) return CutOff(0, reader->height_);
      got += std::size_t(n);
    }
  }
  return std::unique_ptr<RowReader>(std::move(reader));
}

// `stride` is counted in pixels, not bytes. Rows come in order across calls, and a count of 0
// succeeds without reading anything.
ErrorOr<void> BmpReader::Read(COLORREF* pixels, std::ptrdiff_t stride, int count) {
  if (failed_) return *failed_;
  // Comparing with the rows left, instead of adding `count` to `next_`, cannot overflow. Asking
  // for too many also ends the reader for good.
  if (count < 0 || count > height_ - next_) {
    failed_ = Error::From(ErrorKind::BadRequest, "more rows asked for than the picture has");
    return *failed_;
  }
  // At least one row, even when a single row is larger than the chunk size. Rows of 3000 bytes go
  // 349 at a time.
  const std::size_t perChunk = std::size_t(std::max<std::uint64_t>(1, kChunkBytes / rowBytes_));
  for (int done = 0; done < count;) {
    const int rows = int(std::min<std::size_t>(perChunk, std::size_t(count - done)));
    const std::size_t bytes = std::size_t(rowBytes_) * std::size_t(rows);
    if (buffer_.size() < bytes) buffer_.resize(bytes);
    const int top = next_ + done;  // the first of these rows, counted from the top
    std::size_t got = 0;
    while (got < bytes) {
      // The stored row at which this chunk begins. Bottom up with a height of 100, the top 10 rows
      // are stored rows 90 to 99, so reading starts at 100 - 0 - 10 = 90 and the chunk is still
      // one forward read.
      const std::uint64_t row = std::uint64_t(bottomUp_ ? height_ - top - rows : top);
      // Short reads are resumed at `got`: a seekable source is given the absolute offset each
      // time, a pipe simply goes on.
      const std::ptrdiff_t n = file_->seekable()
                                   ? file_->ReadAt(dataOffset_ + row * rowBytes_ + got, buffer_.data() + got, bytes - got)
                                   : file_->Read(buffer_.data() + got, bytes - got);
      if (n < 0) {
        failed_ = Error::From(ErrorKind::CannotOpen, file_->error());
        return *failed_;
      }
      if (n == 0) {
        failed_ = CutOff(top + (long long)(got / rowBytes_), height_);
        return *failed_;
      }
      got += std::size_t(n);
    }
    for (int r = 0; r < rows; ++r) {
      // A bottom-up chunk holds its topmost picture row last, so it is walked backwards.
      const std::uint8_t* in = buffer_.data() + std::size_t(bottomUp_ ? rows - 1 - r : r) * rowBytes_;
      Convert(in, pixels + std::ptrdiff_t(done + r) * stride);
    }
    done += rows;
  }
  next_ += count;
  return {};
}

}  // namespace

bool IsBmp(std::span<const std::uint8_t> head) { return head.size() >= 2 && head[0] == 'B' && head[1] == 'M'; }

std::optional<std::string> BmpHeaderFault(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
  // 18 bytes cover both the header size at 14 and the pixel offset at 10; with fewer, nothing can
  // be said against the file.
  if (head.size() < kFileHeader + 4) return std::nullopt;
  const std::uint32_t infoSize = Le32(head.data() + kFileHeader);
  constexpr std::uint32_t kHeaderSizes[] = {12, 16, 40, 52, 56, 64, 108, 124};
  if (std::find(std::begin(kHeaderSizes), std::end(kHeaderSizes), infoSize) == std::end(kHeaderSizes))
    return "a BMP header of " + std::to_string(infoSize) + " bytes";
  // The colour count occupies bytes 46 to 49, and a header shorter than 40 bytes does not reach
  // that far.
  if (head.size() >= kFileHeader + 36 && infoSize >= 40) {
    const std::uint32_t colours = Le32(head.data() + 46);
    if (colours > 256) return "a palette of " + std::to_string(colours) + " colours";
  }
  // Everything before the pixels is read into memory first.
  const std::uint32_t pixelsAt = Le32(head.data() + 10);
  // An offset equal to the file's size still passes here; without a known size the fixed limit
  // stands in.
  if (pixelsAt > (fileSize ? fileSize : kMostBeforePixels))
    return "the pixels would start at byte " + std::to_string(pixelsAt) + ", past the file's end";
  return std::nullopt;
}

// With fewer than 26 bytes the height cannot be read, and the answer is the cautious one, that
// seeking is needed.
bool BmpSeeks(std::span<const std::uint8_t> head) {
  return head.size() < 26 || std::int32_t(Le32(head.data() + 22)) > 0;
}

Opened OpenBmp(PictureSource& source) { return BmpReader::Open(source); }

}  // namespace kit::picture
