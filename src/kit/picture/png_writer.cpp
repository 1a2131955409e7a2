// The PNG writer. The picture is cut into strips of rows; each strip is
// converted to RGB, filtered and deflated on its own thread into raw deflate
// data that ends on a byte boundary (Z_SYNC_FLUSH; the last one Z_FINISH), and
// the strips are written in order as one zlib stream: the zlib header, the
// strips' data, the Adler-32 of all filtered bytes joined from the strips'
// own. A strip's compressor is primed with the 32 KB of filtered bytes before
// the strip (filtered again by the strip's thread: a filtered row depends only
// on its row and the one above), so that matches reach back across strips as
// in one long stream, and no strip waits for another's result. Every strip's
// bytes depend only on the pixels and the settings, never on the threads.
#include "kit/picture/png_writer.h"

#include "kit/picture/byte_order.h"
#include "kit/picture/file_output.h"

#include <omp.h>
#include <unistd.h>
#include <zlib.h>

static_assert(kit::picture::kPngStrategy == Z_FILTERED);

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace kit::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kWindow = 32768;  // deflate's reach back
// A strip is cut shorter where its rows would take more than this, so that
// very wide pictures keep a bounded buffer per thread.
constexpr std::size_t kMaxStripBytes = std::size_t(16) << 20;
// Rows wider than this (in bytes) are refused: a chunk holds under 2^31 bytes.
constexpr std::size_t kMaxRowBytes = std::size_t(1) << 30;

void PutBig32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

std::uint32_t ChunkCrc(const char type[4], const std::uint8_t* data, std::size_t size) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (size) crc = crc32_z(crc, data, size);
  return std::uint32_t(crc);
}

// A whole chunk: length, type, data, CRC.
Bytes Chunk(const char type[4], const std::uint8_t* data, std::size_t size) {
  Bytes chunk(12 + size);
  PutBig32(chunk.data(), std::uint32_t(size));
  std::memcpy(chunk.data() + 4, type, 4);
  if (size) std::memcpy(chunk.data() + 8, data, size);
  PutBig32(chunk.data() + 8 + size, ChunkCrc(type, data, size));
  return chunk;
}

// The Paeth predictor in the form the compiler turns into vector code.
inline std::uint8_t Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int ab = pa <= pb ? a : b;
  const int abMin = pa <= pb ? pa : pb;
  return std::uint8_t(abMin <= pc ? ab : c);
}

// Filters one row of `n` bytes (3 per pixel) with `prev` the row above (zeros
// for the first row) into out[0] (the filter's number) and out[1..n].
void FilterWith(PngFilter filter, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                std::uint8_t* out) {
  std::uint8_t* o = out + 1;
  switch (filter) {
    case PngFilter::None:
      out[0] = 0;
      std::memcpy(o, cur, n);
      break;
    case PngFilter::Sub:
      out[0] = 1;
      for (std::size_t i = 0; i < 3 && i < n; ++i) o[i] = cur[i];
      for (std::size_t i = 3; i < n; ++i) o[i] = std::uint8_t(cur[i] - cur[i - 3]);
      break;
    case PngFilter::Up:
      out[0] = 2;
      for (std::size_t i = 0; i < n; ++i) o[i] = std::uint8_t(cur[i] - prev[i]);
      break;
    case PngFilter::Average:
      out[0] = 3;
      for (std::size_t i = 0; i < 3 && i < n; ++i) o[i] = std::uint8_t(cur[i] - (prev[i] >> 1));
      for (std::size_t i = 3; i < n; ++i) o[i] = std::uint8_t(cur[i] - ((cur[i - 3] + prev[i]) >> 1));
      break;
    case PngFilter::Paeth:
    case PngFilter::Adaptive:
      out[0] = 4;
      for (std::size_t i = 0; i < 3 && i < n; ++i) o[i] = std::uint8_t(cur[i] - prev[i]);
      for (std::size_t i = 3; i < n; ++i) o[i] = std::uint8_t(cur[i] - Paeth(cur[i - 3], prev[i], prev[i - 3]));
      break;
  }
}

// The sum of the filtered bytes read as signed values, libpng's measure of
// how well a filter did.
std::uint64_t Magnitude(const std::uint8_t* filtered, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int8_t v = std::int8_t(filtered[i]);
    sum += std::uint32_t(v < 0 ? -v : v);
  }
  return sum;
}

// One thread's buffers and compressor, kept from strip to strip.
class StripCoder {
 public:
  StripCoder(const COLORREF* pixels, int width, const PngSettings& settings)
      : pixels_(pixels), width_(width), bytes_(std::size_t(width) * 3), settings_(settings) {}
  ~StripCoder() {
    if (ready_) deflateEnd(&z_);
  }
  StripCoder(const StripCoder&) = delete;
  StripCoder& operator=(const StripCoder&) = delete;

  bool Init() {
    z_ = {};
    ready_ = deflateInit2(&z_, settings_.level, Z_DEFLATED, -15, 8, settings_.strategy) == Z_OK;
    return ready_;
  }

  // Rows [first, end) of the picture, filtered and deflated, into `chunk`
  // after 8 bytes for the chunk's length and type (the type is filled in);
  // the filtered bytes' Adler-32 in `adler` and their count in `length`. The
  // rows from `dictionaryFrom` to `first` prime the compressor (their last
  // 32 KB). The zlib header goes first when `first` is 0; `last` ends the
  // stream, which otherwise stops on a byte boundary.
  bool Code(int dictionaryFrom, int first, int end, bool last, Bytes* chunk, std::uint32_t* adler,
            std::size_t* length) {
    const std::size_t rowBytes = bytes_ + 1;
    filtered_.resize(std::size_t(end - dictionaryFrom) * rowBytes);
    Filter(dictionaryFrom, end, filtered_.data());
    const std::size_t dictionary = std::size_t(first - dictionaryFrom) * rowBytes;
    const std::uint8_t* data = filtered_.data() + dictionary;
    *length = std::size_t(end - first) * rowBytes;
    *adler = std::uint32_t(adler32_z(1, data, *length));

    if (deflateReset(&z_) != Z_OK) return false;
    if (dictionary) {
      const std::size_t keep = std::min(dictionary, kWindow);
      if (deflateSetDictionary(&z_, data - keep, uInt(keep)) != Z_OK) return false;
    }
    // Room for the chunk's length and type, the zlib header, and the data.
    const std::size_t head = 8 + (first == 0 ? 2 : 0);
    chunk->resize(head + deflateBound(&z_, uLong(*length)) + 16);
    if (first == 0) {
      (*chunk)[8] = 0x78;
      (*chunk)[9] = HeaderFlags();
    }
    std::size_t used = head;
    const std::uint8_t* in = data;
    std::size_t left = *length;
    for (;;) {
      const uInt step = uInt(std::min<std::size_t>(left, 1u << 30));
      z_.next_in = const_cast<Bytef*>(in);
      z_.avail_in = step;
      const bool final = step == left;
      const int flush = !final ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
      int status;
      do {
        if (chunk->size() - used < 64) chunk->resize(chunk->size() * 2);
        z_.next_out = chunk->data() + used;
        z_.avail_out = uInt(std::min<std::size_t>(chunk->size() - used, 1u << 30));
        const uInt before = z_.avail_out;
        status = deflate(&z_, flush);
        used += before - z_.avail_out;
        if (status == Z_STREAM_ERROR) return false;
      } while (z_.avail_out == 0 || z_.avail_in > 0 || (flush == Z_FINISH && status != Z_STREAM_END));
      in += step;
      left -= step;
      if (final) break;
    }
    chunk->resize(used);
    std::memcpy(chunk->data() + 4, "IDAT", 4);
    return true;
  }

 private:
  // zlib's FLG byte for this level, with its check bits.
  std::uint8_t HeaderFlags() const {
    const int level = settings_.level == Z_DEFAULT_COMPRESSION ? 6 : settings_.level;
    const int flevel = settings_.strategy >= Z_HUFFMAN_ONLY || level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    int flags = flevel << 6;
    flags += (31 - (0x78 * 256 + flags) % 31) % 31;
    return std::uint8_t(flags);
  }

  void Filter(int from, int end, std::uint8_t* out) {
    const std::size_t n = bytes_;
    rows_[0].assign(n, 0);
    rows_[1].resize(n);
    if (from > 0) PixelsToRgb(pixels_ + std::size_t(from - 1) * std::size_t(width_), rows_[0].data(), width_);
    if (settings_.filter == PngFilter::Adaptive)
      for (Bytes& c : candidates_) c.resize(n + 1);
    for (int y = from; y < end; ++y, out += n + 1) {
      std::uint8_t* cur = rows_[1].data();
      const std::uint8_t* prev = rows_[0].data();
      PixelsToRgb(pixels_ + std::size_t(y) * std::size_t(width_), cur, width_);
      if (settings_.filter != PngFilter::Adaptive) {
        FilterWith(settings_.filter, cur, prev, n, out);
      } else {
        static constexpr PngFilter kChoices[] = {PngFilter::None, PngFilter::Sub, PngFilter::Up,
                                                 PngFilter::Average, PngFilter::Paeth};
        std::uint64_t best = UINT64_MAX;
        int bestIndex = 0;
        for (int i = 0; i < 5; ++i) {
          std::uint8_t* c = i == 0 ? out : candidates_[i - 1].data();
          FilterWith(kChoices[i], cur, prev, n, c);
          const std::uint64_t m = Magnitude(c + 1, n);
          if (m < best) best = m, bestIndex = i;
        }
        if (bestIndex > 0) std::memcpy(out, candidates_[bestIndex - 1].data(), n + 1);
      }
      std::swap(rows_[0], rows_[1]);
    }
  }

  const COLORREF* pixels_;
  int width_;
  std::size_t bytes_;
  const PngSettings& settings_;
  z_stream z_{};
  bool ready_ = false;
  Bytes filtered_;
  Bytes rows_[2];
  Bytes candidates_[4];
};

// GCC's OpenMP runtime keeps its threads for the next parallel region, and a
// child made by fork() has none of them: its first parallel region waits for
// them forever. So a process uses threads only when it is the one that made
// them (or when none were made yet); a forked child writes on one thread.
std::atomic<pid_t> teamOwner{0};

int UsableThreads(int wanted) {
  if (wanted <= 1) return 1;
  const pid_t self = getpid();
  pid_t owner = 0;
  if (teamOwner.compare_exchange_strong(owner, self) || owner == self) return wanted;
  return 1;
}

// A coded strip waiting for its turn to be written.
struct Slot {
  Bytes chunk;  // length and type (to be filled in), then the data
  std::uint32_t adler = 0, crc = 0;  // of the filtered bytes; of type and data
  std::size_t length = 0;  // filtered bytes
  bool coded = false, ready = false;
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

}  // namespace

bool WritePng(PngSink& sink, const COLORREF* pixels, int width, int height, const PngSettings& settings,
              std::string* error) {
  auto fail = [error](std::string reason, int why = EINVAL) {
    if (error) *error = std::move(reason);
    errno = why;
    return false;
  };
  if (!pixels || width <= 0 || height <= 0) return fail("there are no pixels to write");
  if (settings.level < Z_DEFAULT_COMPRESSION || settings.level > 9) return fail("no such compression level");
  if (settings.strategy < Z_DEFAULT_STRATEGY || settings.strategy > Z_FIXED) return fail("no such zlib strategy");
  const std::size_t rowBytes = std::size_t(width) * 3 + 1;
  if (rowBytes > kMaxRowBytes) return fail("the picture is too wide for PNG rows");

  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::uint8_t header[13];
  PutBig32(header, std::uint32_t(width));
  PutBig32(header + 4, std::uint32_t(height));
  header[8] = 8;   // bits per sample
  header[9] = 2;   // RGB
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering, one filter per row
  header[12] = 0;  // not interlaced
  Bytes start(kSignature, kSignature + sizeof kSignature);
  const Bytes ihdr = Chunk("IHDR", header, sizeof header);
  start.insert(start.end(), ihdr.begin(), ihdr.end());
  if (!sink.Write(start.data(), start.size())) return fail(std::strerror(errno), errno);

  const std::size_t automatic = (kPngStripBytes + rowBytes - 1) / rowBytes;
  const std::size_t wanted = settings.stripRows > 0 ? std::size_t(settings.stripRows) : automatic;
  const int stripRows =
      int(std::max<std::size_t>(1, std::min({wanted, kMaxStripBytes / rowBytes, std::size_t(height)})));
  const int strips = (height + stripRows - 1) / stripRows;
  const int dictionaryRows = int(std::min<std::size_t>((kWindow + rowBytes - 1) / rowBytes, std::size_t(height)));
  // Two strips or fewer (a 640 x 480 window) are coded on this thread: a team
  // would save a millisecond or two and then spin on every core after the work.
  const bool small = std::size_t(height) * rowBytes <= 2 * kPngStripBytes;
  int threads = settings.threads > 0 ? settings.threads : small ? 1 : omp_get_max_threads();
  threads = UsableThreads(std::max(1, std::min(threads, strips)));

  // Strips are coded up to `window` ahead of the one being written; a coded
  // strip waits in its slot, and whichever thread finishes the strip that is
  // next writes every ready one in order. Nobody waits for a slower strip
  // unless it is that far ahead, and the memory held stays bounded.
  const int window = 2 * threads;
  std::vector<Slot> slots(static_cast<std::size_t>(window));
  std::mutex mutex;
  std::condition_variable advanced;
  int next = 0;
  bool writing = false, failed = false;
  std::string reason;
  int reasonErrno = 0;
  uLong adler = 1;

  // Writes the ready strips from `next` on, with `lock` held on entry and exit.
  auto writeReady = [&](std::unique_lock<std::mutex>& lock) {
    writing = true;
    while (!failed && next < strips && slots[std::size_t(next % window)].ready) {
      Slot& slot = slots[std::size_t(next % window)];
      if (!slot.coded) {
        failed = true;
        reason = "not enough memory to compress the picture";
        reasonErrno = ENOMEM;
        break;
      }
      const bool last = next == strips - 1;
      Bytes chunk = std::move(slot.chunk);
      lock.unlock();
      adler = adler32_combine(adler, slot.adler, z_off_t(slot.length));
      std::uint32_t crc = slot.crc;
      if (last) {  // the stream's Adler-32 ends the last chunk's data
        std::uint8_t tail[4];
        PutBig32(tail, std::uint32_t(adler));
        crc = std::uint32_t(crc32(crc, tail, 4));
        chunk.insert(chunk.end(), tail, tail + 4);
      }
      PutBig32(chunk.data(), std::uint32_t(chunk.size() - 8));
      std::uint8_t crcBytes[4];
      PutBig32(crcBytes, crc);
      chunk.insert(chunk.end(), crcBytes, crcBytes + 4);
      const bool written = sink.Write(chunk.data(), chunk.size());
      const int writeErrno = errno;
      lock.lock();
      slot.chunk = std::move(chunk);  // the buffer goes to the strip `window` on
      slot.ready = false;
      if (!written) {
        failed = true;
        reason = std::strerror(writeErrno);
        reasonErrno = writeErrno;
      }
      ++next;
      advanced.notify_all();
    }
    writing = false;
    if (failed) advanced.notify_all();
  };

#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    StripCoder coder(pixels, width, settings);
    bool ready = false;
    try {
      ready = coder.Init();
    } catch (const std::bad_alloc&) {
    }
#pragma omp for schedule(dynamic, 1)
    for (int s = 0; s < strips; ++s) {
      Slot& slot = slots[std::size_t(s % window)];
      Bytes chunk;
      {
        std::unique_lock lock(mutex);
        advanced.wait(lock, [&] { return failed || s < next + window; });
        if (failed) continue;
        chunk = std::move(slot.chunk);
      }
      const int first = s * stripRows;
      const int end = std::min(height, first + stripRows);
      std::uint32_t stripAdler = 0, crc = 0;
      std::size_t length = 0;
      bool coded = false;
      if (ready) {
        try {
          coded = coder.Code(std::max(0, first - dictionaryRows), first, end, s == strips - 1, &chunk,
                             &stripAdler, &length);
        } catch (const std::bad_alloc&) {
        }
      }
      if (coded) crc = std::uint32_t(crc32_z(crc32(0, chunk.data() + 4, 4), chunk.data() + 8, chunk.size() - 8));
      std::unique_lock lock(mutex);
      slot.chunk = std::move(chunk);
      slot.adler = stripAdler;
      slot.crc = crc;
      slot.length = length;
      slot.coded = coded;
      slot.ready = true;
      if (!writing && s == next) writeReady(lock);
    }
  }
  if (failed) return fail(reason, reasonErrno);
  const Bytes end = Chunk("IEND", nullptr, 0);
  if (!sink.Write(end.data(), end.size())) return fail(std::strerror(errno), errno);
  return true;
}

bool WritePng(int fd, const COLORREF* pixels, int width, int height, const PngSettings& settings,
              std::string* error) {
  FdSink sink(fd);
  return WritePng(sink, pixels, width, height, settings, error);
}

namespace {

// For now the rows are gathered and the picture is written whole at the end.
class GatheringPngWriter final : public StripWriter {
 public:
  GatheringPngWriter(int fd, int width, int height, const PngSettings& settings, std::vector<COLORREF> pixels)
      : fd_(fd), width_(width), height_(height), settings_(settings), pixels_(std::move(pixels)) {}

  ErrorOr<void> Write(const Strip& strip) override {
    if (strip.rows < 0 || strip.rows > height_ - rows_)
      return Error::From(ErrorKind::BadRequest, "more rows than the picture has");
    for (int r = 0; r < strip.rows; ++r, ++rows_)
      std::memcpy(pixels_.data() + std::size_t(rows_) * std::size_t(width_), strip.pixels + strip.stride * r,
                  sizeof(COLORREF) * std::size_t(width_));
    return {};
  }

  ErrorOr<void> Finish() override {
    if (rows_ != height_) return Error::From(ErrorKind::BadRequest, "the picture's rows are not all there");
    std::string reason;
    errno = 0;
    if (WritePng(fd_, pixels_.data(), width_, height_, settings_, &reason)) return {};
    return Error::From(FileErrorKind(errno), std::move(reason));
  }

 private:
  int fd_, width_, height_;
  PngSettings settings_;
  std::vector<COLORREF> pixels_;
  int rows_ = 0;
};

}  // namespace

ErrorOr<std::unique_ptr<StripWriter>> CreatePngWriter(int fd, int width, int height, const PngSettings& settings) {
  if (width <= 0 || height <= 0) return Error::From(ErrorKind::BadRequest, "there are no pixels to write");
  std::vector<COLORREF> pixels;
  try {
    pixels.resize(std::size_t(width) * std::size_t(height));
  } catch (const std::bad_alloc&) {
    return Error::From(ErrorKind::OutOfMemory, "no memory for the picture");
  }
  return std::unique_ptr<StripWriter>(
      std::make_unique<GatheringPngWriter>(fd, width, height, settings, std::move(pixels)));
}

}  // namespace kit::picture
