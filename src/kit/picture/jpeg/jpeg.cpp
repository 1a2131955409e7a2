// SPDX-License-Identifier: MIT
#include "kit/picture/jpeg/jpeg.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "kit/picture/jpeg/jpeg_bands.h"
#include "kit/picture/jpeg/jpeg_walk_bands.h"
#include "kit/memory_budget.h"

namespace kit::picture {
namespace {

constexpr std::size_t kReadBytes = std::size_t(1) << 16;
// Bands decoded ahead of the one being read: half the cores' worth keeps
// the decode ahead of the job (the other half draws and encodes), measured
// no slower than one a core, in half the memory; and a few at most.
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

// A JPEG cut into bands (at its restart markers, jpeg_bands.h, or where the
// walk of its codes finds its MCU rows, jpeg_walk_bands.h), read from
// the top as any other: the bands below the one being read are decoded ahead
// on the workers, a ring of them at a time, and their rows handed out as
// they are asked for. A band the reader reaches before any worker has taken
// it is decoded on the reader's own thread, straight into the caller's rows
// when they are the whole band. Should a band turn out damaged, the file is
// read on from there by the one-pass decoder, which is the judge of what a
// damaged file gives: the rows above come out the same either way.
class JpegBandReader final : public RowReader {
 public:
  JpegBandReader(std::unique_ptr<JpegReader> serial, std::unique_ptr<JpegBandSource> bands, int ahead)
      : serial_(std::move(serial)), bands_(std::move(bands)) {
    const std::size_t bandPixels = std::size_t(bands_->width()) * std::size_t(bands_->bandRows());
    for (int i = 0; i < ahead; ++i) {
      ring_.push_back(std::make_unique<Slot>());
      ring_.back()->pixels.reset(new COLORREF[bandPixels]);
    }
  }
  ~JpegBandReader() override { StopAhead(); }

  int width() const override { return bands_->width(); }
  int height() const override { return bands_->height(); }
  std::uint64_t HeldBytes() const override {
    return std::uint64_t(ring_.size()) * std::uint64_t(bands_->width()) * std::uint64_t(bands_->bandRows()) *
           sizeof(COLORREF);
  }
  ErrorOr<void> Read(COLORREF* pixels, std::ptrdiff_t stride, int count) override;

 private:
  // A slot's state is told with the band it is for, so that a task queued
  // for a band the reader has since decoded itself finds its slot taken by
  // a later band and leaves it alone.
  enum State : int { Waiting, Decoding, Decoded, Failed };
  static std::int64_t Tag(int band, State state) { return std::int64_t(band) << 2 | state; }
  struct Slot {
    std::unique_ptr<COLORREF[]> pixels;
    std::atomic<std::int64_t> state{Tag(-1, Waiting)};
  };

  // Starts the bands up to the ring's size past `band` that are not started yet.
  void ScheduleFrom(int band);
  // Decodes `band` into its slot, which this thread has taken.
  void DecodeIntoSlot(int band, Slot& slot);
  void StopAhead();
  // The rest of the file through the one-pass decoder, from row next_ on.
  ErrorOr<void> ReadOnInOnePass(COLORREF* pixels, std::ptrdiff_t stride, int count);

  std::unique_ptr<JpegReader> serial_;
  std::unique_ptr<JpegBandSource> bands_;
  std::vector<std::unique_ptr<Slot>> ring_;  // band b lives in ring_[b % ring_.size()]
  int scheduled_ = 0;                         // bands started, from the top
  long long next_ = 0;                        // the next row to hand out
  bool inOnePass_ = false;
  std::optional<Error> failed_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable decoded_;  // a band the reader waits for is done
  // Waited for before it is dropped (its own destructor would throw otherwise),
  // in the arena its tasks went to: the reader may be dropped outside it (a
  // job of one worker reads in an arena of its own), where no thread would
  // ever run them.
  std::unique_ptr<tbb::task_group> tasks_ = std::make_unique<tbb::task_group>();
  std::optional<tbb::task_arena> arena_;
};

void JpegBandReader::DecodeIntoSlot(int band, Slot& slot) {
  const bool ok = bands_->Decode(band, slot.pixels.get(), bands_->width());
  {
    const std::lock_guard hold(lock_);
    slot.state = Tag(band, ok ? Decoded : Failed);
  }
  decoded_.notify_one();
}

void JpegBandReader::ScheduleFrom(int band) {
  const int ring = int(ring_.size());
  for (; scheduled_ < bands_->bands() && scheduled_ < band + ring; ++scheduled_) {
    Slot& slot = *ring_[std::size_t(scheduled_ % ring)];
    slot.state = Tag(scheduled_, Waiting);
    if (!arena_) arena_.emplace(tbb::task_arena::attach());
    tasks_->run([this, &slot, b = scheduled_] {
      std::int64_t expected = Tag(b, Waiting);
      if (stop_ || !slot.state.compare_exchange_strong(expected, Tag(b, Decoding))) return;
      DecodeIntoSlot(b, slot);
    });
  }
}

void JpegBandReader::StopAhead() {
  stop_ = true;
  if (arena_ && arena_->is_active())
    arena_->execute([this] { tasks_->wait(); });
  else
    tasks_->wait();
}

ErrorOr<void> JpegBandReader::ReadOnInOnePass(COLORREF* pixels, std::ptrdiff_t stride, int count) {
  if (!inOnePass_) {
    StopAhead();
    inOnePass_ = true;
    serial_->set_clear_top(clearTop_);
    // The rows already handed out, decoded again and passed over.
    constexpr int kRows = 16;
    std::unique_ptr<COLORREF[]> scratch(new (std::nothrow) COLORREF[std::size_t(width()) * kRows]);
    if (!scratch) return *(failed_ = Error::From(ErrorKind::OutOfMemory));
    for (long long row = 0; row < next_;) {
      const int rows = int(std::min<long long>(kRows, next_ - row));
      if (auto read = serial_->Read(scratch.get(), width(), rows); !read) return *(failed_ = read.release_error());
      row += rows;
    }
  }
  if (auto read = serial_->Read(pixels, stride, count); !read) return *(failed_ = read.release_error());
  next_ += count;
  return {};
}

ErrorOr<void> JpegBandReader::Read(COLORREF* pixels, std::ptrdiff_t stride, int count) {
  if (failed_) return *failed_;
  if (count < 0 || count > height() - next_)
    return *(failed_ = Error::From(ErrorKind::BadRequest, "more rows asked for than the picture has"));
  if (inOnePass_) return ReadOnInOnePass(pixels, stride, count);
  const int bandRows = bands_->bandRows(), w = width();
  if (next_ % bandRows == 0 && count >= 2 * bandRows && scheduled_ <= next_ / bandRows) {
    // Whole bands asked for that no worker has begun: decoded side by side
    // straight into the caller's rows, up to the first damaged one.
    const int from = int(next_ / bandRows), to = from + (count == height() - next_ ? bands_->bands() - from : count / bandRows);
    std::atomic<int> damaged{to};
    tbb::parallel_for(from, to, [&](int band) {
      COLORREF* rows = pixels + std::ptrdiff_t(band - from) * bandRows * stride;
      if (!bands_->Decode(band, rows, stride)) {
        for (int seen = damaged; band < seen && !damaged.compare_exchange_weak(seen, band);) {
        }
      }
    });
    const int good = std::min<long long>(count, std::int64_t(damaged - from) * bandRows);
    if (clearTop_)
      for (int r = 0; r < good; ++r)
        for (COLORREF *p = pixels + r * stride, *end = p + w; p < end; ++p) *p &= 0xFFFFFF;
    pixels += good * stride;
    count -= good;
    next_ += good;
    scheduled_ = std::max<int>(scheduled_, int(next_ / bandRows));
    if (damaged < to) return ReadOnInOnePass(pixels, stride, count);
  }
  while (count > 0) {
    const int band = int(next_ / bandRows), first = band * bandRows;
    const int rows = std::min(bandRows, height() - first), offset = int(next_ - first);
    const int take = std::min(count, rows - offset);
    ScheduleFrom(band);
    Slot& slot = *ring_[std::size_t(band) % ring_.size()];
    std::int64_t expected = Tag(band, Waiting);
    bool ok;
    if (offset == 0 && take == rows && slot.state.compare_exchange_strong(expected, Tag(band, Decoding))) {
      // No worker has taken it: decoded here, where the rows are to go.
      ok = bands_->Decode(band, pixels, stride);
      slot.state = Tag(band, ok ? Decoded : Failed);
    } else {
      if (expected == Tag(band, Waiting) && slot.state.compare_exchange_strong(expected, Tag(band, Decoding)))
        DecodeIntoSlot(band, slot);
      std::unique_lock hold(lock_);
      decoded_.wait(hold, [&] { return slot.state == Tag(band, Decoded) || slot.state == Tag(band, Failed); });
      ok = slot.state == Tag(band, Decoded);
      hold.unlock();
      if (ok)
        for (int r = 0; r < take; ++r)
          std::memcpy(pixels + r * stride, slot.pixels.get() + std::size_t(offset + r) * std::size_t(w),
                      std::size_t(w) * sizeof(COLORREF));
    }
    if (!ok) return ReadOnInOnePass(pixels, stride, count);
    if (clearTop_)
      for (int r = 0; r < take; ++r)
        for (COLORREF *p = pixels + r * stride, *end = p + w; p < end; ++p) *p &= 0xFFFFFF;
    pixels += take * stride;
    count -= take;
    next_ += take;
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
  const int cores = tbb::this_task_arena::max_concurrency();
  if (cores > 1 && source.seekable() && reader->HeldBytes() == 0) {
    auto readAt = [&source](std::uint64_t offset, void* buffer, std::size_t size) {
      return source.ReadAtShared(offset, buffer, size);
    };
    std::unique_ptr<JpegBandSource> bands = JpegBands::Open(readAt, source.Size());
    if (!bands && cores >= kWalkCores) bands = JpegWalkBands::Open(readAt, source.Size());
    // The bands decoded ahead, as many as the memory free holds beside the
    // stream's strips; fewer than two, and the file is read in one pass.
    const int ahead = bands ? BandsWithin(*bands, AvailableMemory(), cores) : 0;
    if (ahead >= 2) return std::unique_ptr<RowReader>(new JpegBandReader(std::move(reader), std::move(bands), ahead));
  }
  return std::unique_ptr<RowReader>(std::move(reader));
}

}  // namespace kit::picture
