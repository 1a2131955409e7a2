// SPDX-License-Identifier: MIT
#include "kit/picture/jpeg.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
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

}  // namespace

struct JpegRows::Decoder {
  jpeg_decompress_struct info{};
  Errors errors;
  Source source;
  bool started = false;
  bool failed = false;
  Decoder() { info.err = jpeg_std_error(&errors.manager); }
  ~Decoder() { jpeg_destroy_decompress(&info); }
};

JpegRows::JpegRows(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}
JpegRows::~JpegRows() = default;

long long JpegRows::width() const { return decoder_->info.image_width; }
long long JpegRows::height() const { return decoder_->info.image_height; }

std::unique_ptr<JpegRows> JpegRows::Open(int fd) {
  unsigned char magic[3];
  if (pread(fd, magic, 3, 0) != 3 || magic[0] != 0xFF || magic[1] != 0xD8 || magic[2] != 0xFF) return nullptr;
  if (lseek(fd, 0, SEEK_SET) != 0) return nullptr;

  auto decoder = std::make_unique<Decoder>();
  jpeg_decompress_struct& info = decoder->info;
  decoder->errors.manager.error_exit = OnError;
  decoder->errors.manager.emit_message = OnMessage;
  if (setjmp(decoder->errors.exit)) return nullptr;
  jpeg_create_decompress(&info);
  decoder->source.fd = fd;
  decoder->source.manager = {nullptr, 0, InitSource, FillInput, SkipInput, jpeg_resync_to_restart, TermSource};
  info.src = &decoder->source.manager;
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || decoder->errors.warned) return nullptr;
  // Grey and colour pictures; CMYK ones are gdk-pixbuf's.
  if (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB)
    return nullptr;
  // Bytes R, G, B, pad in memory: a COLORREF (0x00BBGGRR) once the pad is 0.
  info.out_color_space = JCS_EXT_RGBX;
  return std::unique_ptr<JpegRows>(new JpegRows(std::move(decoder)));
}

bool JpegRows::Read(COLORREF* pixels, std::ptrdiff_t stride, int count, bool clearTop) {
  Decoder& d = *decoder_;
  jpeg_decompress_struct& info = d.info;
  if (d.failed) return false;
  // What changes between here and a jump lives in the decoder, not on the stack.
  if (setjmp(d.errors.exit)) {
    d.failed = true;
    return false;
  }
  if (!d.started) {
    d.started = true;
    jpeg_start_decompress(&info);
    if (info.output_width != info.image_width || info.output_height != info.image_height ||
        info.output_components != 4) {
      d.failed = true;
      return false;
    }
  }
  if (count > int(info.output_height - info.output_scanline)) {
    d.failed = true;
    return false;
  }
  const std::size_t w = info.output_width;
  JSAMPROW rows[16];
  for (int done = 0; done < count;) {
    const int batch = std::min(16, count - done);
    for (int i = 0; i < batch; ++i) rows[i] = reinterpret_cast<JSAMPROW>(pixels + (done + i) * stride);
    const int got = int(jpeg_read_scanlines(&info, rows, JDIMENSION(batch)));
    // The pad bytes (255 from the decoder) cleared while the rows are still in cache.
    if (clearTop)
      for (int i = 0; i < got; ++i) {
        COLORREF* p = pixels + (done + i) * stride;
        for (std::size_t x = 0; x < w; ++x) p[x] &= 0xFFFFFF;
      }
    if (d.errors.warned || got <= 0) {
      d.failed = true;
      return false;
    }
    done += got;
  }
  if (info.output_scanline == info.output_height) {
    jpeg_finish_decompress(&info);
    if (d.errors.warned) {
      d.failed = true;
      return false;
    }
  }
  return true;
}

}  // namespace kit::picture
