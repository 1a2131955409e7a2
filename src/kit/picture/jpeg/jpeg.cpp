// SPDX-License-Identifier: MIT
#include "kit/picture/jpeg/jpeg.h"

#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "kit/picture/jpeg/band_reader.h"
#include "kit/picture/jpeg/jpeg_bands.h"
#include "kit/picture/jpeg/jpeg_walk_bands.h"
#include "kit/memory_budget.h"
#include "kit/workers.h"

namespace kit::picture {
namespace {

constexpr std::size_t kReadBytes = std::size_t(1) << 16;
// The most bands decoded ahead of the one being read (the workers that are
// free decide how many are): half the cores' worth keeps the decode ahead of
// the job (the other half draws and encodes), measured no slower than one a
// core, in half the memory; and a few at most.
int BandsAhead(int cores) { return std::clamp(cores / 2 + 1, 3, 9); }
// The fewest cores a file without restart markers is decoded in bands on.
constexpr int kWalkCores = 4;
// What the picture's stream takes beside the bands (its strips in flight and
// the libraries'): what the load keeps free beside any decoder's own memory.
constexpr std::uint64_t kBesideTheBands = std::uint64_t(64) << 20;

// Bands to decode ahead on `cores` with `available` bytes free.
int BandsWithin(const JpegBandSource& bands, std::uint64_t available, int cores) {
  const std::uint64_t band = std::uint64_t(bands.width()) * std::uint64_t(bands.bandRows()) * sizeof(COLORREF);
  if (available <= kBesideTheBands) return 0;
  return int(std::min<std::uint64_t>(std::uint64_t(BandsAhead(cores)), (available - kBesideTheBands) / band));
}

// libjpeg reports a fatal error by calling error_exit, which must not
// return: jump back out of the decode. Its warnings (data it gets past) are
// dropped, as gdk-pixbuf drops them; the end of the file before the end of
// the picture is what makes a file cut off.
struct Errors {
  jpeg_error_mgr manager;
  std::jmp_buf exit;
  bool warned = false;
  bool cutOff = false;
  std::string readError;
  char message[JMSG_LENGTH_MAX] = {};
};

void OnError(j_common_ptr info) {
  auto* errors = reinterpret_cast<Errors*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->exit, 1);
}
void OnMessage(j_common_ptr info, int level) {
  if (level < 0) reinterpret_cast<Errors*>(info->err)->warned = true;
}

struct Source {
  jpeg_source_mgr manager;
  PictureSource* file;
  JOCTET buffer[kReadBytes];
};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
  auto* source = reinterpret_cast<Source*>(info->src);
  const std::ptrdiff_t n = source->file->Read(source->buffer, kReadBytes);
  if (n <= 0) {
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    auto* errors = reinterpret_cast<Errors*>(info->err);
    errors->cutOff = true;
    if (n < 0) errors->readError = source->file->error();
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

class JpegReader final : public RowReader {
 public:
  JpegReader() { info_.err = jpeg_std_error(&errors_.manager); }
  ~JpegReader() override { jpeg_destroy_decompress(&info_); }

  // Nothing when the file is left to gdk-pixbuf.
  bool Open(PictureSource& file);
  int width() const override { return int(info_.image_width); }
  int height() const override { return int(info_.image_height); }
  std::uint64_t HeldBytes() const override { return held_; }
  ErrorOr<void> Read(COLORREF* pixels, std::ptrdiff_t stride, int count) override;

 private:
  Error Failure();

  jpeg_decompress_struct info_{};
  Errors errors_;
  std::unique_ptr<Source> source_ = std::make_unique<Source>();
  std::uint64_t held_ = 0;
  long long goodRows_ = 0;  // rows decoded before the data ran out
  bool started_ = false;
  std::optional<Error> failed_;
};

bool JpegReader::Open(PictureSource& file) {
  errors_.manager.error_exit = OnError;
  errors_.manager.emit_message = OnMessage;
  if (setjmp(errors_.exit)) return false;
  jpeg_create_decompress(&info_);
  source_->file = &file;
  source_->manager = {nullptr, 0, InitSource, FillInput, SkipInput, jpeg_resync_to_restart, TermSource};
  info_.src = &source_->manager;
  if (jpeg_read_header(&info_, TRUE) != JPEG_HEADER_OK || errors_.warned || errors_.cutOff) return false;
  // Grey and colour pictures; CMYK ones are gdk-pixbuf's.
  if (info_.jpeg_color_space != JCS_GRAYSCALE && info_.jpeg_color_space != JCS_YCbCr &&
      info_.jpeg_color_space != JCS_RGB)
    return false;
  if (info_.num_components > 4) return false;
  // Bytes R, G, B, pad in memory: a COLORREF (0x00BBGGRR) once the pad is 0.
  info_.out_color_space = JCS_EXT_RGBX;
  if (jpeg_has_multiple_scans(&info_)) {
    std::pair<int, int> samples[4];
    for (int c = 0; c < info_.num_components; ++c)
      samples[c] = {info_.comp_info[c].h_samp_factor, info_.comp_info[c].v_samp_factor};
    held_ = MultiScanBytes(info_.image_width, info_.image_height,
                           std::span(samples, std::size_t(info_.num_components)));
  }
  return true;
}

Error JpegReader::Failure() {
  if (!errors_.readError.empty()) return Error::From(ErrorKind::CannotOpen, errors_.readError);
  if (errors_.cutOff) return CutOff(goodRows_, info_.image_height);
  return Damaged(errors_.message[0] ? errors_.message : "");
}

ErrorOr<void> JpegReader::Read(COLORREF* pixels, std::ptrdiff_t stride, int count) {
  if (failed_) return *failed_;
  // What changes between here and a jump lives in the reader, not on the stack.
  if (setjmp(errors_.exit)) {
    failed_ = Failure();
    return *failed_;
  }
  if (!started_) {
    started_ = true;
    jpeg_start_decompress(&info_);
    if (errors_.cutOff) {
      // A multi-scan file is read to its end before the first row.
      failed_ = Failure();
      return *failed_;
    }
    if (info_.output_width != info_.image_width || info_.output_height != info_.image_height ||
        info_.output_components != 4) {
      failed_ = Damaged({});
      return *failed_;
    }
  }
  if (count < 0 || count > int(info_.output_height - info_.output_scanline)) {
    failed_ = Error::From(ErrorKind::BadRequest, "more rows asked for than the picture has");
    return *failed_;
  }
  const std::size_t w = info_.output_width;
  JSAMPROW rows[16];
  for (int done = 0; done < count;) {
    const int batch = std::min(16, count - done);
    for (int i = 0; i < batch; ++i) rows[i] = reinterpret_cast<JSAMPROW>(pixels + (done + i) * stride);
    const JDIMENSION before = info_.output_scanline;
    const int got = int(jpeg_read_scanlines(&info_, rows, JDIMENSION(batch)));
    if (errors_.cutOff || got <= 0) {
      // The rows decoded before the data ran out are good; the rest are not.
      goodRows_ = before;
      failed_ = Failure();
      return *failed_;
    }
    // The pad bytes (255 from the decoder) cleared while the rows are still in cache.
    if (clearTop_)
      for (int i = 0; i < got; ++i) {
        COLORREF* p = pixels + (done + i) * stride;
        for (std::size_t x = 0; x < w; ++x) p[x] &= 0xFFFFFF;
      }
    done += got;
  }
  if (info_.output_scanline == info_.output_height) {
    jpeg_finish_decompress(&info_);
    if (errors_.cutOff) {
      failed_ = Failure();
      return *failed_;
    }
  }
  return {};
}

}  // namespace

bool IsJpeg(std::span<const std::uint8_t> head) {
  return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

std::uint64_t MultiScanBytes(long long width, long long height, std::span<const std::pair<int, int>> samples) {
  int maxH = 1, maxV = 1;
  for (const auto& [h, v] : samples) {
    maxH = std::max(maxH, h);
    maxV = std::max(maxV, v);
  }
  auto ceilDiv = [](long long a, long long b) { return (a + b - 1) / b; };
  auto roundUp = [&](long long a, long long b) { return ceilDiv(a, b) * b; };
  std::uint64_t bytes = 0;
  for (const auto& [h, v] : samples) {
    const long long blocksWide = ceilDiv(width * h, 8LL * maxH), blocksHigh = ceilDiv(height * v, 8LL * maxV);
    bytes += std::uint64_t(roundUp(blocksWide, h)) * std::uint64_t(roundUp(blocksHigh, v)) * 64 * sizeof(JCOEF);
  }
  // The output side: a few rows of every stage in the picture's width, and
  // the decoder's tables.
  return bytes + std::uint64_t(width) * 4 * 8 * std::uint64_t(maxV) * 4 + (std::uint64_t(1) << 20);
}

Opened OpenJpeg(PictureSource& source) {
  auto reader = std::make_unique<JpegReader>();
  if (!reader->Open(source)) return std::unique_ptr<RowReader>();
  // On more than one core, a file read from a place it can seek in is
  // decoded in bands: at its restart markers, else (on cores enough to pay
  // for the walk and the bands' lead-in rows, measured slower than the
  // one-pass decode on two) where a walk of its codes finds its MCU rows begin.
  const int cores = PoolAvailable() ? std::min(Workers(), tbb::this_task_arena::max_concurrency()) : 1;
  if (cores > 1 && source.seekable() && reader->HeldBytes() == 0) {
    auto readAt = [&source](std::uint64_t offset, void* buffer, std::size_t size) {
      return source.ReadAtShared(offset, buffer, size);
    };
    std::unique_ptr<JpegBandSource> bands = JpegBands::Open(readAt, source.Size());
    if (!bands && cores >= kWalkCores) bands = JpegWalkBands::Open(readAt, source.Size());
    // The bands decoded ahead, as many as the memory free holds beside the
    // stream's strips; fewer than two, and the file is read in one pass.
    const int ahead = bands ? BandsWithin(*bands, AvailableMemory(), cores) : 0;
    if (ahead >= 2) return ReadInBands(std::move(reader), std::move(bands), ahead);
  }
  return std::unique_ptr<RowReader>(std::move(reader));
}

}  // namespace kit::picture
