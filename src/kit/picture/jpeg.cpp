#include "kit/picture/jpeg.h"
#include "kit/image.h"
#include "kit/picture/memory_budget.h"
#include "kit/picture/picture.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <unistd.h>

#include <jpeglib.h>

namespace kit::picture {
namespace {

constexpr std::size_t kReadBytes = std::size_t(1) << 16;

// libjpeg reports a fatal error by calling error_exit, which must not
// return: jump back out of the decode. Warnings (damaged data, a file cut
// off) are remembered: such a file is left to gdk-pixbuf, whose rules for
// it are the program's.
struct Errors {
  jpeg_error_mgr manager;
  std::jmp_buf exit;
  bool warned = false;
};

void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<Errors*>(info->err)->exit, 1); }
void OnMessage(j_common_ptr info, int level) {
  if (level < 0) reinterpret_cast<Errors*>(info->err)->warned = true;
}

// Reads the file in blocks with read(2); the end of the file before the
// decoder's end marker counts as a warning.
struct Source {
  jpeg_source_mgr manager;
  int fd;
  JOCTET buffer[kReadBytes];
};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
  auto* source = reinterpret_cast<Source*>(info->src);
  ssize_t n;
  do n = read(source->fd, source->buffer, kReadBytes);
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    reinterpret_cast<Errors*>(info->err)->warned = true;  // cut off
    source->manager.next_input_byte = kEnd;
    source->manager.bytes_in_buffer = 2;
    return TRUE;
  }
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = std::size_t(n);
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<Source*>(info->src);
  while (count > long(source->manager.bytes_in_buffer)) {
    count -= long(source->manager.bytes_in_buffer);
    FillInput(info);
  }
  source->manager.next_input_byte += count;
  source->manager.bytes_in_buffer -= std::size_t(count);
}

void TermSource(j_decompress_ptr) {}

struct Decoder {
  jpeg_decompress_struct info{};
  Errors errors;
  Source source;
  IMAGE decoded;  // here, not on the stack, as it changes between setjmp and a jump
  Decoder() { info.err = jpeg_std_error(&errors.manager); }
  ~Decoder() { jpeg_destroy_decompress(&info); }
};

}  // namespace

JpegLoad LoadJpeg(int fd, const std::string& path, IMAGE* image, int width, int height, bool resize,
                  std::uint64_t available, std::string* error) {
  unsigned char magic[3];
  if (pread(fd, magic, 3, 0) != 3 || magic[0] != 0xFF || magic[1] != 0xD8 || magic[2] != 0xFF)
    return JpegLoad::Elsewhere;
  if (lseek(fd, 0, SEEK_SET) != 0) return JpegLoad::Elsewhere;

  auto decoder = std::make_unique<Decoder>();
  jpeg_decompress_struct& info = decoder->info;
  decoder->errors.manager.error_exit = OnError;
  decoder->errors.manager.emit_message = OnMessage;
  // What the decode makes is owned by the decoder, made before the jump.
  IMAGE& decoded = decoder->decoded;
  if (setjmp(decoder->errors.exit)) return JpegLoad::Elsewhere;
  jpeg_create_decompress(&info);
  decoder->source.fd = fd;
  decoder->source.manager = {nullptr, 0, InitSource, FillInput, SkipInput, jpeg_resync_to_restart, TermSource};
  info.src = &decoder->source.manager;
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || decoder->errors.warned) return JpegLoad::Elsewhere;

  const long long ownWidth = info.image_width, ownHeight = info.image_height;
  if (!PictureFits(ownWidth, ownHeight, available)) {
    const bool none = ownWidth <= 0 || ownHeight <= 0;
    if (error)
      *error = path + (none ? ": the picture has no pixels (" : ": the picture is too large (") +
               std::to_string(ownWidth) + " x " + std::to_string(ownHeight) + " pixels)";
    return none ? JpegLoad::NoPixels : JpegLoad::Refused;
  }
  const bool ownSize = (width == 0 || width == ownWidth) && (height == 0 || height == ownHeight);
  const bool takesSize = resize || std::as_const(*image).pixels() == nullptr;
  const bool fits = takesSize || (image->width() == ownWidth && image->height() == ownHeight);
  if (!ownSize || !fits) return JpegLoad::Elsewhere;
  // Grey and colour pictures; CMYK ones are gdk-pixbuf's.
  if (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB)
    return JpegLoad::Elsewhere;

  // Bytes R, G, B, pad in memory: a COLORREF (0x00BBGGRR) once the pad is 0.
  info.out_color_space = JCS_EXT_RGBX;
  // libjpeg's default decode (accurate DCT, smooth upsampling), as
  // gdk-pixbuf's JPEG loader decodes: both give the same pixels.
  decoded = IMAGE(int(ownWidth), int(ownHeight));
  if (decoded.width() == 0) return JpegLoad::Elsewhere;
  jpeg_start_decompress(&info);
  if (info.output_width != ownWidth || info.output_height != ownHeight || info.output_components != 4)
    return JpegLoad::Elsewhere;

  COLORREF* pixels = decoded.pixels();
  const std::size_t w = std::size_t(ownWidth);
  JSAMPROW rows[16];
  while (info.output_scanline < info.output_height) {
    const JDIMENSION first = info.output_scanline;
    const int batch = std::min<int>(16, int(info.output_height - first));
    for (int i = 0; i < batch; ++i) rows[i] = reinterpret_cast<JSAMPROW>(pixels + (first + std::size_t(i)) * w);
    const JDIMENSION got = jpeg_read_scanlines(&info, rows, JDIMENSION(batch));
    // The pad bytes (255 from the decoder) cleared while the rows are still in cache.
    COLORREF* p = pixels + std::size_t(first) * w;
    for (std::size_t i = 0, n = std::size_t(got) * w; i < n; ++i) p[i] &= 0xFFFFFF;
    if (decoder->errors.warned) return JpegLoad::Elsewhere;
  }
  jpeg_finish_decompress(&info);
  if (decoder->errors.warned) return JpegLoad::Elsewhere;
  image->TakePixels(std::move(decoded));
  return JpegLoad::Loaded;
}

}  // namespace kit::picture
