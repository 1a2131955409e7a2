// SPDX-License-Identifier: MIT
// PNG rows through libpng's sequential reader, converted row by row.
#include "kit/picture/png/png_reader.h"

#include <algorithm>
#include <csetjmp>
#include <new>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <png.h>

#include "kit/picture/byte_order.h"

namespace kit::picture {
namespace {

constexpr std::size_t kReadBytes = std::size_t(1) << 16;

// What libpng said; its fatal errors jump back out, its warnings are
// remembered, not printed.
struct Input {
  PictureSource* file = nullptr;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kReadBytes);
  // Unread bytes are buffer[at] up to buffer[size]; both zero makes the first OnRead fill the
  // buffer.
  std::size_t at = 0, size = 0;
  bool warned = false;
  // Set when the source ends and also when it fails; only a failure fills readError too.
  bool cutOff = false;
  std::string readError;
  std::string message;
};

// libpng requires that this does not return. The message is stored first, in an object outside the
// frames the jump abandons.
void OnError(png_structp png, png_const_charp message) {
  static_cast<Input*>(png_get_error_ptr(png))->message = message ? message : "";
  png_longjmp(png, 1);
}
void OnWarning(png_structp png, png_const_charp) { static_cast<Input*>(png_get_error_ptr(png))->warned = true; }

// libpng wants exactly `length` bytes, so this loops over refills: 10 asked with 4 left copies 4,
// refills, then copies up to 6 more.
void OnRead(png_structp png, png_bytep data, png_size_t length) {
  auto* in = static_cast<Input*>(png_get_io_ptr(png));
  while (length > 0) {
    if (in->at == in->size) {
      const std::ptrdiff_t n = in->file->Read(in->buffer.data(), in->buffer.size());
      if (n <= 0) {
        // Noted before png_error, which jumps away through OnError and never comes back here.
        in->cutOff = true;
        if (n < 0) in->readError = in->file->error();
        png_error(png, "the file is cut off");
      }
      in->at = 0;
      in->size = std::size_t(n);
    }
    const std::size_t take = std::min(length, in->size - in->at);
    std::copy_n(in->buffer.data() + in->at, take, data);
    in->at += take;
    data += take;
    length -= take;
  }
}

// Open must succeed before Read is called. libpng keeps a pointer to input_, so the reader has to
// stay where it was made.
class PngReader final : public RowReader {
 public:
  ~PngReader() override { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
  bool Open(PictureSource& file);
  // Whether Open failed for want of memory (libpng's own allocations).
  bool OutOfMemory() const { return input_.message.find("memory") != std::string::npos; }
  int width() const override { return int(width_); }
  int height() const override { return int(height_); }
  ErrorOr<void> Read(COLORREF* pixels, std::ptrdiff_t stride, int count) override;

 private:
  // The order matters: a failed read also sets cutOff, and both leave a libpng message, so the
  // most specific cause is tested first.
  Error Failure() const {
    if (!input_.readError.empty()) return Error::From(ErrorKind::CannotOpen, input_.readError);
    if (input_.cutOff) return CutOff(row_, height_);
    return Damaged(input_.message.empty() ? "" : input_.message);
  }

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  Input input_;
  png_uint_32 width_ = 0, height_ = 0, row_ = 0;
  bool alpha_ = false;
  // The first failure, returned by each later Read, since libpng's state cannot be resumed after a
  // jump.
  std::optional<Error> failed_;
  std::vector<std::uint8_t> samples_;
};

// False means either no memory or a file this reader does not take; OpenPng tells them apart by
// OutOfMemory.
bool PngReader::Open(PictureSource& file) {
  input_.file = &file;
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input_, OnError, OnWarning);
  if (!png_) return false;
  info_ = png_create_info_struct(png_);
  if (!info_) return false;
  // A libpng error in the calls below returns here a second time, with a nonzero value.
  if (setjmp(png_jmpbuf(png_))) return false;
  png_set_read_fn(png_, &input_, OnRead);
  png_read_info(png_, info_);
  if (input_.warned || png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE) return false;
  width_ = png_get_image_width(png_, info_);
  height_ = png_get_image_height(png_, info_);
  // Taken before the transformations are set up, as the file's own type. Palettes become RGB
  // through png_set_expand alone; grey needs the further call.
  const int type = png_get_color_type(png_, info_);
  // 8-bit RGB or RGBA, whatever the file holds.
  png_set_expand(png_);
  png_set_strip_16(png_);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png_);
  // Must follow the transformation calls: from here on, channels and bit depth describe the
  // converted rows that samples_ is sized for.
  png_read_update_info(png_, info_);
  const int channels = png_get_channels(png_, info_);
  if (png_get_bit_depth(png_, info_) != 8 || (channels != 3 && channels != 4)) return false;
  alpha_ = channels == 4;
  samples_.resize(std::size_t(width_) * std::size_t(channels));
  return true;
}

ErrorOr<void> PngReader::Read(COLORREF* pixels, std::ptrdiff_t stride, int count) {
  if (failed_) return *failed_;
  // Compared with the rows still left: after 90 of 100, a count of 11 is refused, and the refusal
  // sticks like other failures.
  if (count < 0 || count > int(height_ - row_)) {
    failed_ = Error::From(ErrorKind::BadRequest, "more rows asked for than the picture has");
    return *failed_;
  }
  // Set anew in each call, because the jump point made in Open died with Open's frame. row_ is a
  // member, so its count outlives the jump.
  if (setjmp(png_jmpbuf(png_))) {
    failed_ = Failure();
    return *failed_;
  }
  for (int r = 0; r < count; ++r) {
    png_read_row(png_, samples_.data(), nullptr);
    // The stride counts pixels, not bytes.
    COLORREF* out = pixels + r * stride;
    if (alpha_)
      RgbaOverBlackToPixels(samples_.data(), out, int(width_));
    else
      RgbToPixels(samples_.data(), out, int(width_));
    // Counted only once converted, so a cut-off error reports finished rows.
    ++row_;
  }
  // Warnings past the header (an ancillary chunk's checksum, data beyond
  // the rows) are got past, as gdk-pixbuf gets past them.
  if (row_ == height_) png_read_end(png_, nullptr);
  return {};
}

}  // namespace

// The size test comes first, as png_sig_cmp reads eight bytes.
bool IsPng(std::span<const std::uint8_t> head) { return head.size() >= 8 && png_sig_cmp(head.data(), 0, 8) == 0; }

// Three outcomes: a reader, a null reader without an error for files not taken here, or an error
// when memory runs out.
Opened OpenPng(PictureSource& source) {
  try {
    auto reader = std::make_unique<PngReader>();
    if (!reader->Open(source)) {
      if (reader->OutOfMemory()) return Error::From(ErrorKind::OutOfMemory);
      return std::unique_ptr<RowReader>();
    }
    return std::unique_ptr<RowReader>(std::move(reader));
  } catch (const std::bad_alloc&) {
    return Error::From(ErrorKind::OutOfMemory);
  }
}

}  // namespace kit::picture
