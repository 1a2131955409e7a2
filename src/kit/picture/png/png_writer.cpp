// SPDX-License-Identifier: MIT
// The PNG writer. The rows are cut into strips of a fixed height (whatever the
// heights of the strips they come in); each strip is converted to RGB,
// filtered and deflated as a task of its own, whole, by libdeflate
// (png_deflate.h), into raw deflate data that ends on a byte boundary without
// a final block (the last strip's ends the stream), and the strips are written
// in order as one zlib stream: the zlib header, the strips' data, the Adler-32
// of all filtered bytes joined from the strips' own. A strip's filter reads
// the row above it, which its buffer carries, so no strip waits for another's
// result, and every strip's bytes depend only on the pixels and the settings,
// never on the threads or on how the rows came. The buffers (pixels, filtered
// rows, chunks) are kept and handed on from strip to strip: once running, a
// strip allocates and clears nothing.
//
// The strips are coded on the strip engine (kit/strips.h) while the caller
// goes on with the next rows, on the workers of the job the writer works in,
// if any, and written in order as they are done; a caller that gets too far
// ahead codes waiting strips itself, so that the rows held stay about two
// strips per thread. A picture of two strips or fewer, and a process forked
// from the one whose pool made the workers, is written on the caller's
// thread alone.
#include "kit/picture/png/png_writer.h"

#include "kit/picture/byte_order.h"
#include "kit/picture/file_output.h"
#include "kit/memory_budget.h"
#include "kit/picture/png/png_deflate.h"
#include "kit/picture/png/png_filter.h"
#include "kit/picture/raw_buffer.h"
#include "kit/strips.h"
#include "kit/workers.h"

#include <oneapi/tbb/task_arena.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace kit::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A strip is cut shorter where its rows would take more than this, so that
// very wide pictures keep a bounded buffer per thread.
constexpr std::size_t kMaxStripBytes = std::size_t(16) << 20;
// Rows wider than this (in bytes) are refused: a chunk holds under 2^31 bytes.
constexpr std::size_t kMaxRowBytes = std::size_t(1) << 30;
// With the default settings a picture of two strips or fewer is written on
// the caller's thread alone: a 640 x 480 window takes 0.9 MB, a few
// milliseconds of work, and a pool of threads would save a millisecond or two
// and then spin on every core after the work.
constexpr std::size_t kSerialBytes = 2 * kPngStripBytes;

void PutBig32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

// A whole chunk: length, type, data, CRC.
Bytes Chunk(const char type[4], const std::uint8_t* data, std::size_t size) {
  Bytes chunk(12 + size);
  PutBig32(chunk.data(), std::uint32_t(size));
  std::memcpy(chunk.data() + 4, type, 4);
  if (size) std::memcpy(chunk.data() + 8, data, size);
  uLong crc = crc32(0, chunk.data() + 4, 4);
  if (size) crc = crc32_z(crc, data, size);
  PutBig32(chunk.data() + 8 + size, std::uint32_t(crc));
  return chunk;
}

// A strip to code: its rows and the row above it (for its filter), as
// COLORREF pixels.
struct Job {
  int index = 0;
  int first = 0, end = 0;  // the strip's rows
  int from = 0;            // the first row in `pixels`
  RawBuffer<COLORREF> pixels;
};

// A coded strip, waiting for its turn to be written.
struct Coded {
  RawBuffer<std::uint8_t> chunk;     // length and type (the length to be filled in), then the data
  std::uint32_t adler = 0, crc = 0;  // of the filtered bytes; of type and data
  std::size_t length = 0;            // filtered bytes
};

// The room a strip's chunk takes beyond its deflate data: length, type and
// the zlib header before; the stream's Adler-32 and the CRC after.
constexpr std::size_t kChunkRoom = 8 + 2 + 4 + 4;

// One coder's buffers and compressors, kept from strip to strip.
class StripCoder {
 public:
  StripCoder(int width, const PngSettings& settings)
      : width_(width), bytes_(std::size_t(width) * 3), settings_(settings),
        deflater_(settings.level, settings.followContent) {}

  // The strip's rows filtered and deflated into `out->chunk` (whose room is
  // kept) after 8 bytes for the chunk's length and type; the zlib header goes
  // first for the first strip, and `last` ends the stream, which otherwise
  // stops on a byte boundary. Throws std::bad_alloc when memory runs out.
  bool Code(const Job& job, bool last, Coded* out) {
    const std::size_t rowBytes = bytes_ + 1;
    out->length = std::size_t(job.end - job.first) * rowBytes;
    filtered_.Resize(out->length);
    Filter(job, filtered_.data());
    out->adler = std::uint32_t(libdeflate_adler32(1, filtered_.data(), out->length));

    RawBuffer<std::uint8_t>& chunk = out->chunk;
    chunk.Resize(0);
    chunk.Reserve(kChunkRoom + StripDeflater::Bound(out->length));
    const std::uint8_t head[10] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x78, HeaderFlags()};
    chunk.Append(head, job.first == 0 ? 10 : 8);
    if (!deflater_.Deflate(filtered_.data(), out->length, last, &chunk)) return false;
    out->crc = libdeflate_crc32(0, chunk.data() + 4, chunk.size() - 4);
    return true;
  }

 private:
  // zlib's FLG byte for the level, with its check bits.
  std::uint8_t HeaderFlags() const {
    const int level = settings_.level;
    const int flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    int flags = flevel << 6;
    flags += (31 - (0x78 * 256 + flags) % 31) % 31;
    return std::uint8_t(flags);
  }

  // The strip's rows filtered into `out`.
  void Filter(const Job& job, std::uint8_t* out) {
    const std::size_t n = bytes_;
    auto row = [&](int y) { return job.pixels.data() + std::size_t(y - job.from) * std::size_t(width_); };
    rows_[0].Resize(n);
    rows_[1].Resize(n);
    if (job.first > 0) PixelsToRgb(row(job.first - 1), rows_[0].data(), width_);
    else std::memset(rows_[0].data(), 0, n);
    for (int y = job.first; y < job.end; ++y, out += n + 1) {
      PixelsToRgb(row(y), rows_[1].data(), width_);
      FilterRow(settings_.filter, rows_[1].data(), rows_[0].data(), n, out);
      std::swap(rows_[0], rows_[1]);
    }
  }

  int width_;
  std::size_t bytes_;
  PngSettings settings_;
  StripDeflater deflater_;
  RawBuffer<std::uint8_t> filtered_;
  RawBuffer<std::uint8_t> rows_[2];
};

class FdSink : public PngSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool Write(const std::uint8_t* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) {
        errno = EIO;
        return false;
      }
      data += n;
      size -= std::size_t(n);
    }
    return true;
  }

 private:
  int fd_;
};

// A strip on its way: its rows and the row above them (for its filter), and
// what it is coded into. Kept from strip to strip: once running, a strip
// allocates nothing.
struct PngStrip {
  Job job;
  Coded coded;
};

class PngStripWriter final : public StripWriter {
 public:
  PngStripWriter(std::unique_ptr<PngSink> owned, PngSink& sink, int width, int height, const PngSettings& settings)
      : owned_(std::move(owned)), sink_(sink), width_(width), height_(height), settings_(settings) {
    const std::size_t rowBytes = std::size_t(width) * 3 + 1;
    const std::size_t automatic = (kPngStripBytes + rowBytes - 1) / rowBytes;
    const std::size_t wanted = settings.stripRows > 0 ? std::size_t(settings.stripRows) : automatic;
    stripRows_ = int(std::max<std::size_t>(1, std::min({wanted, kMaxStripBytes / rowBytes, std::size_t(height)})));
    strips_ = (height + stripRows_ - 1) / stripRows_;
    // No more threads than the workers (kit/workers.h): more would only
    // wait for a core, and the pool would not start them.
    int threads = 1;
    if (settings.threads != 1 && !(settings.threads == 0 && rowBytes * std::size_t(height) <= kSerialBytes)) {
      const int workers = Workers();
      threads = settings.threads > 0 ? std::min(settings.threads, workers) : workers;
    }
    if (settings.threads == 0 && threads > 1) {
      // Each thread has about four strips' worth of pixels at a time (its own
      // rows, filtered and compressed, and the ones waiting for it): no more
      // threads than half the memory the process may still take holds.
      const std::uint64_t perThread = 4 * std::uint64_t(stripRows_ + 1) * std::uint64_t(width) * 4;
      threads = int(std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads, AvailableMemory() / 2 / perThread)));
    }
    threads_ = std::max(1, std::min(threads, strips_));
    automatic_ = settings.threads == 0;
    above_.Resize(std::size_t(width));
  }

  ErrorOr<void> Start() {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t header[13];
    PutBig32(header, std::uint32_t(width_));
    PutBig32(header + 4, std::uint32_t(height_));
    header[8] = 8;   // bits per sample
    header[9] = 2;   // RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering, one filter per row
    header[12] = 0;  // not interlaced
    Bytes start(kSignature, kSignature + sizeof kSignature);
    const Bytes ihdr = Chunk("IHDR", header, sizeof header);
    start.insert(start.end(), ihdr.begin(), ihdr.end());
    if (!sink_.Write(start.data(), start.size())) return FileError(errno);
    return {};
  }

  ErrorOr<void> Write(const Strip& strip) override {
    if (!engine_) {
      if (auto started = StartStrips(); !started) return started;
    }
    if (auto failure = engine_->failure()) return *failure;
    if (strip.rows < 0 || strip.rows > height_ - rowsIn_)
      return Error::From(ErrorKind::BadRequest, "more rows than the picture has");
    for (int r = 0; r < strip.rows;) {
      Job& job = engine_->buffer(slot_).job;
      const int take = std::min(strip.rows - r, job.end - rowsIn_);
      const std::size_t offset = std::size_t(rowsIn_ - job.from) * std::size_t(width_);
      for (int i = 0; i < take; ++i)
        std::memcpy(job.pixels.data() + offset + std::size_t(i) * std::size_t(width_),
                    strip.pixels + strip.stride * (r + i), sizeof(COLORREF) * std::size_t(width_));
      r += take;
      rowsIn_ += take;
      if (rowsIn_ == job.end) {
        if (auto handed = HandOver(); !handed) return handed;
      }
    }
    return {};
  }

  ErrorOr<void> Finish() override {
    if (rowsIn_ != height_ || !engine_) return Error::From(ErrorKind::BadRequest, "the picture's rows are not all there");
    if (auto finished = engine_->Finish(); !finished) return finished;
    const Bytes end = Chunk("IEND", nullptr, 0);
    if (!sink_.Write(end.data(), end.size())) return FileError(errno);
    return {};
  }

 private:
  // The engine, made with the first rows, in the arena they come in (a job
  // short of memory runs on fewer workers: no more strips in flight than
  // they code). A caller far ahead of the coders codes strips itself until
  // they catch up: half a strip a thread beyond the ones being coded keeps
  // every thread busy as fast as two did (0.94x and 1.05x the time in two
  // runs on 15 cores) and holds 33 MB instead of 57 at 6000 pixels wide.
  ErrorOr<void> StartStrips() {
    try {
      if (automatic_ && threads_ > 1 && PoolAvailable())
        threads_ = std::max(1, std::min(threads_, tbb::this_task_arena::max_concurrency()));
      const int slots = threads_ == 1 ? 1 : threads_ + threads_ / 2 + 1;
      engine_.emplace(
          slots, threads_, [](int) { return PngStrip{}; },
          StripEngine::Stages{[this](int strip, int slot) { return Code(strip, slot); },
                              [this](int strip, int slot) { return Put(strip, slot); }});
    } catch (const std::bad_alloc&) {
      return Error::From(ErrorKind::OutOfMemory);
    }
    return NewJob(0);
  }

  // The slot of strip `index`, its rows sized, the row above them copied in.
  ErrorOr<void> NewJob(int index) {
    slot_ = engine_->Take();
    if (slot_ < 0) return *engine_->failure();
    Job& job = engine_->buffer(slot_).job;
    job.index = index;
    job.first = index * stripRows_;
    job.end = std::min(height_, job.first + stripRows_);
    job.from = std::max(0, job.first - 1);
    try {
      job.pixels.Resize(std::size_t(job.end - job.from) * std::size_t(width_));
    } catch (const std::bad_alloc&) {
      return Error::From(ErrorKind::OutOfMemory);
    }
    if (job.from < job.first) std::memcpy(job.pixels.data(), above_.data(), sizeof(COLORREF) * std::size_t(width_));
    return {};
  }

  // Hands the full strip to be coded and starts the next one.
  ErrorOr<void> HandOver() {
    const Job& full = engine_->buffer(slot_).job;
    const bool more = full.end < height_;
    if (more)
      std::memcpy(above_.data(), full.pixels.data() + full.pixels.size() - std::size_t(width_),
                  sizeof(COLORREF) * std::size_t(width_));
    const int index = full.index;
    engine_->Submit();
    if (more) return NewJob(index + 1);
    return {};
  }

  // A strip's work: filtered and deflated, by any coder that is idle.
  ErrorOr<void> Code(int strip, int slot) {
    std::unique_ptr<StripCoder> coder;
    {
      const std::lock_guard hold(codersLock_);
      if (!coders_.empty()) {
        coder = std::move(coders_.back());
        coders_.pop_back();
      }
    }
    if (!coder) coder = std::make_unique<StripCoder>(width_, settings_);
    PngStrip& s = engine_->buffer(slot);
    const bool coded = coder->Code(s.job, strip == strips_ - 1, &s.coded);
    {
      const std::lock_guard hold(codersLock_);
      coders_.push_back(std::move(coder));
    }
    if (!coded) return Error::From(ErrorKind::OutOfMemory);
    return {};
  }

  // A strip's hand-out, in order: its chunk completed and written.
  ErrorOr<void> Put(int strip, int slot) {
    Coded& coded = engine_->buffer(slot).coded;
    adler_ = adler32_combine(adler_, coded.adler, z_off_t(coded.length));
    RawBuffer<std::uint8_t>& chunk = coded.chunk;  // its room was kept for these
    std::uint32_t crc = coded.crc;
    if (strip == strips_ - 1) {  // the stream's Adler-32 ends the last chunk's data
      std::uint8_t tail[4];
      PutBig32(tail, std::uint32_t(adler_));
      crc = std::uint32_t(crc32(crc, tail, 4));
      chunk.Append(tail, 4);
    }
    PutBig32(chunk.data(), std::uint32_t(chunk.size() - 8));
    std::uint8_t crcBytes[4];
    PutBig32(crcBytes, crc);
    chunk.Append(crcBytes, 4);
    if (!sink_.Write(chunk.data(), chunk.size())) return FileError(errno);
    return {};
  }

  std::unique_ptr<PngSink> owned_;
  PngSink& sink_;
  const int width_, height_;
  const PngSettings settings_;
  int stripRows_ = 1, strips_ = 1, threads_ = 1;
  bool automatic_ = false;
  int rowsIn_ = 0;
  int slot_ = -1;                  // the slot of the strip being filled
  RawBuffer<COLORREF> above_;      // the last row of the strip before it
  uLong adler_ = 1;                // of every filtered byte written
  std::mutex codersLock_;
  std::vector<std::unique_ptr<StripCoder>> coders_;  // idle ones
  // Last: stopped, with its work, before anything it uses is gone.
  std::optional<OrderedStrips<PngStrip>> engine_;
};

ErrorOr<void> CheckSettings(int width, int height, const PngSettings& settings) {
  if (width <= 0 || height <= 0) return Error::From(ErrorKind::BadRequest, "there are no pixels to write");
  if (settings.level < 0 || settings.level > 12) return Error::From(ErrorKind::BadRequest, "no such compression level");
  if (std::size_t(width) * 3 + 1 > kMaxRowBytes)
    return Error::From(ErrorKind::BadRequest, "the picture is too wide for PNG rows");
  return {};
}

ErrorOr<std::unique_ptr<PngStripWriter>> StartWriter(std::unique_ptr<PngSink> owned, PngSink& sink, int width,
                                                      int height, const PngSettings& settings) {
  if (auto checked = CheckSettings(width, height, settings); !checked) return checked.release_error();
  std::unique_ptr<PngStripWriter> writer;
  try {
    writer = std::make_unique<PngStripWriter>(std::move(owned), sink, width, height, settings);
  } catch (const std::bad_alloc&) {
    return Error::From(ErrorKind::OutOfMemory);
  }
  if (auto started = writer->Start(); !started) return started.release_error();
  return writer;
}

}  // namespace

ErrorOr<std::unique_ptr<StripWriter>> CreatePngWriter(PngSink& sink, int width, int height,
                                                      const PngSettings& settings) {
  auto writer = StartWriter(nullptr, sink, width, height, settings);
  if (!writer) return writer.release_error();
  return std::unique_ptr<StripWriter>(writer.release_value());
}

ErrorOr<std::unique_ptr<StripWriter>> CreatePngWriter(int fd, int width, int height, const PngSettings& settings) {
  auto sink = std::make_unique<FdSink>(fd);
  PngSink& ref = *sink;
  auto writer = StartWriter(std::move(sink), ref, width, height, settings);
  if (!writer) return writer.release_error();
  return std::unique_ptr<StripWriter>(writer.release_value());
}

}  // namespace kit::picture
