// SPDX-License-Identifier: MIT
// PNG rows through libpng's sequential reader, converted row by row.
#include "kit/picture/png_reader.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <utility>
#include <vector>

#include <unistd.h>

#include <png.h>

#include "kit/picture/byte_order.h"

namespace kit::picture {
namespace {

// Decodes PNG rows through libpng, which pulls its bytes from a block buffer filled by OnRead.
// Open checks the file, sets up the conversion to 8-bit RGB or RGBA and sizes a buffer for one
// row; Read then decodes into that buffer and converts to pixels. A libpng error jumps to the
// setjmp of the method that is running, so each sets its own before libpng can fail. Warnings only
// set a flag, which both methods test afterwards.
constexpr std::size_t kReadBytes = std::size_t(1) << 16;

// libpng's fatal errors jump back out; its warnings are remembered, not
// printed: a file it warns about is left to gdk-pixbuf.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp png, png_const_charp);

// The file read in blocks with read(2); its end before libpng is done is an error.
struct Input {
  int fd = -1;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kReadBytes);
  // The bytes from `at` up to `size` are read but not yet handed to libpng.
  std::size_t at = 0, size = 0;
  bool warned = false;
};

void OnWarning(png_structp png, png_const_charp) { static_cast<Input*>(png_get_error_ptr(png))->warned = true; }

// libpng takes the full `length` or an error, never less. With 30 bytes buffered and 100 wanted,
// 30 are copied, the buffer is refilled and 70 follow.
void OnRead(png_structp png, png_bytep data, png_size_t length) {
  auto* in = static_cast<Input*>(png_get_io_ptr(png));
  while (length > 0) {
    if (in->at == in->size) {
      ssize_t n;
      do n = read(in->fd, in->buffer.data(), in->buffer.size());
      while (n < 0 && errno == EINTR);
      // png_error does not return. The locals here have no destructors for the jump to skip.
      if (n <= 0) png_error(png, "the file is cut off");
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

}  // namespace

struct PngRows::Decoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Input input;
  png_uint_32 width = 0, height = 0, row = 0;
  bool alpha = false;
  bool failed = false;
  std::vector<std::uint8_t> samples;
  // Also serves a Decoder that Open gave up half built, with `info` or `png` still null.
  ~Decoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

PngRows::PngRows(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}
PngRows::~PngRows() = default;

long long PngRows::width() const { return decoder_->width; }
long long PngRows::height() const { return decoder_->height; }

std::unique_ptr<PngRows> PngRows::Open(int fd) {
  std::uint8_t signature[8];
  if (pread(fd, signature, 8, 0) != 8 || png_sig_cmp(signature, 0, 8) != 0) return nullptr;
  // pread leaves the file offset alone, but OnRead reads from it, so it is set to the start,
  // signature included.
  if (lseek(fd, 0, SEEK_SET) != 0) return nullptr;
  auto d = std::make_unique<Decoder>();
  d->input.fd = fd;
  // libpng keeps the address of `input`, so the Decoder must stay where it is; only the unique_ptr
  // to it moves.
  d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d->input, OnError, OnWarning);
  if (!d->png) return nullptr;
  d->info = png_create_info_struct(d->png);
  if (!d->info) return nullptr;
  // An error in the calls below comes back here, and `d` frees everything on return.
  if (setjmp(png_jmpbuf(d->png))) return nullptr;
  png_set_read_fn(d->png, &d->input, OnRead);
  png_read_info(d->png, d->info);
  if (d->input.warned || png_get_interlace_type(d->png, d->info) != PNG_INTERLACE_NONE) return nullptr;
  d->width = png_get_image_width(d->png, d->info);
  d->height = png_get_image_height(d->png, d->info);
  const int type = png_get_color_type(d->png, d->info);
  // 8-bit RGB or RGBA, whatever the file holds.
  png_set_expand(d->png);
  png_set_strip_16(d->png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(d->png);
  png_read_update_info(d->png, d->info);
  // Asked after the update, since expansion changes it: a palette with transparency becomes 4
  // channels, one without becomes 3.
  const int channels = png_get_channels(d->png, d->info);
  if (png_get_bit_depth(d->png, d->info) != 8 || (channels != 3 && channels != 4)) return nullptr;
  d->alpha = channels == 4;
  d->samples.resize(std::size_t(d->width) * std::size_t(channels));
  return std::unique_ptr<PngRows>(new PngRows(std::move(d)));
}

bool PngRows::Read(COLORREF* pixels, std::ptrdiff_t stride, int count, bool) {
  Decoder& d = *decoder_;
  // Asking for too many rows is refused without marking the decoder failed; a decoding failure is
  // final.
  if (d.failed || count > int(d.height - d.row)) return false;
  // Set anew, because the frame of Open that the earlier jump target belonged to is gone.
  if (setjmp(png_jmpbuf(d.png))) {
    d.failed = true;
    return false;
  }
  for (int r = 0; r < count; ++r) {
    png_read_row(d.png, d.samples.data(), nullptr);
    COLORREF* out = pixels + r * stride;
    if (d.alpha)
      RgbaOverBlackToPixels(d.samples.data(), out, int(d.width));
    else
      RgbToPixels(d.samples.data(), out, int(d.width));
  }
  d.row += png_uint_32(count);
  // Reads the chunks after the pixels; an error there lands in the setjmp above as well.
  if (d.row == d.height) png_read_end(d.png, nullptr);
  if (d.input.warned) d.failed = true;
  return !d.failed;
}

}  // namespace kit::picture
