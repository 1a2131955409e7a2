// SPDX-License-Identifier: MIT
// The TIFF writer: libtiff (opened when the first TIFF is written) on the file descriptor through
// procedures of our own, its messages kept; the strips deflated on every core by zlib and handed to
// libtiff as they are.
#include "kit/picture/tiff/tiff_writer.h"

#include "kit/picture/byte_order.h"
#include "kit/picture/file_output.h"
#include "kit/picture/tiff/tiff_library.h"
#include "kit/workers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <oneapi/tbb/parallel_for.h>
#include <zlib.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace kit::picture {
namespace {

constexpr std::size_t kStripBytes = std::size_t(256) << 10;
// A picture of at most this many bytes of rows is deflated on the caller's
// thread alone.
constexpr std::size_t kSerialBytes = std::size_t(1) << 20;
// Above this many bytes of pixels a classic TIFF's 32-bit offsets may not reach.
constexpr std::uint64_t kClassicBytes = (std::uint64_t(1) << 32) - (std::uint64_t(64) << 20);

// The file and what went wrong in it: the system's failure, else libtiff's
// first message.
struct File {
  int fd = -1;
  std::optional<Error> failure;
  std::string message;
};

tmsize_t ReadProc(thandle_t, void*, tmsize_t) { return -1; }  // written only

tmsize_t WriteProc(thandle_t handle, void* data, tmsize_t size) {
  auto* file = static_cast<File*>(handle);
  if (auto written = WriteAll(file->fd, data, std::size_t(size)); !written) {
    if (!file->failure) file->failure = written.release_error();
    return -1;
  }
  return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  const off_t at = lseek(static_cast<File*>(handle)->fd, off_t(offset), whence);
  return at < 0 ? toff_t(-1) : toff_t(at);
}

int CloseProc(thandle_t) { return 0; }  // the descriptor is its owner's

toff_t SizeProc(thandle_t handle) {
  struct stat st;
  return fstat(static_cast<File*>(handle)->fd, &st) == 0 ? toff_t(st.st_size) : 0;
}

int OnMessage(TIFF*, void* handle, const char*, const char* format, va_list arguments) {
  auto* file = static_cast<File*>(handle);
  if (file->message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    file->message = text;
  }
  return 1;  // handled: nothing on stderr
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffWriter final : public StripWriter {
 public:
  TiffWriter(const TiffLibrary& tiff, int fd, int width, int height)
      : lib_(tiff),
        width_(width),
        height_(height),
        rowBytes_(std::size_t(width) * 3),
        rowsPerStrip_(int(std::max<std::size_t>(1, std::min<std::size_t>(kStripBytes / rowBytes_, std::size_t(height))))) {
    file_.fd = fd;
    // Two strips a thread at a time keep every core busy with a few strips held.
    const std::size_t total = rowBytes_ * std::size_t(height);
    batchStrips_ = total <= kSerialBytes ? 1 : 2 * Workers();
  }
  ~TiffWriter() override {
    if (tiff_) lib_.Cleanup(tiff_);
  }
  TiffWriter(const TiffWriter&) = delete;
  TiffWriter& operator=(const TiffWriter&) = delete;

  ErrorOr<void> Start() {
    TIFFOpenOptions* options = lib_.OpenOptionsAlloc();
    if (!options) return Error::From(ErrorKind::OutOfMemory);
    lib_.OpenOptionsSetErrorHandlerExtR(options, OnMessage, &file_);
    lib_.OpenOptionsSetWarningHandlerExtR(options, OnWarning, &file_);
    const bool big = std::uint64_t(width_) * std::uint64_t(height_) * 3 > kClassicBytes;
    tiff_ = lib_.ClientOpenExt("picture", big ? "w8" : "w", &file_, ReadProc, WriteProc, SeekProc, CloseProc,
                              SizeProc, nullptr, nullptr, options);
    lib_.OpenOptionsFree(options);
    if (!tiff_) return Failure();
    const bool set = lib_.SetField(tiff_, TIFFTAG_IMAGEWIDTH, std::uint32_t(width_)) &&
                     lib_.SetField(tiff_, TIFFTAG_IMAGELENGTH, std::uint32_t(height_)) &&
                     lib_.SetField(tiff_, TIFFTAG_BITSPERSAMPLE, 8) &&
                     lib_.SetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, 3) &&
                     lib_.SetField(tiff_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
                     lib_.SetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
                     lib_.SetField(tiff_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) &&
                     lib_.SetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                     lib_.SetField(tiff_, TIFFTAG_ROWSPERSTRIP, std::uint32_t(rowsPerStrip_));
    if (!set) return Failure();
    return {};
  }

  ErrorOr<void> Write(const Strip& strip) override {
    if (file_.failure) return *file_.failure;
    if (strip.rows < 0 || strip.rows > height_ - rows_)
      return Error::From(ErrorKind::BadRequest, "more rows than the picture has");
    for (int r = 0; r < strip.rows; ++r) {
      const int inBatch = rows_ - batchFirst_;
      const std::size_t batchRows = std::size_t(batchStrips_) * std::size_t(rowsPerStrip_);
      if (batch_.empty()) {
        try {
          batch_.resize(std::min(batchRows, std::size_t(height_ - batchFirst_)) * rowBytes_);
        } catch (const std::bad_alloc&) {
          return Error::From(ErrorKind::OutOfMemory);
        }
      }
      PixelsToRgb(strip.pixels + strip.stride * r, batch_.data() + std::size_t(inBatch) * rowBytes_, width_);
      ++rows_;
      if (std::size_t(rows_ - batchFirst_) * rowBytes_ == batch_.size())
        if (auto written = WriteBatch(); !written) return written;
    }
    return {};
  }

  ErrorOr<void> Finish() override {
    if (file_.failure) return *file_.failure;
    if (rows_ != height_) return Error::From(ErrorKind::BadRequest, "the picture's rows are not all there");
    if (!lib_.Flush(tiff_)) return Failure();
    return {};
  }

 private:
  // The gathered strips deflated side by side, then written in order.
  ErrorOr<void> WriteBatch() {
    const int rows = rows_ - batchFirst_;
    const int strips = (rows + rowsPerStrip_ - 1) / rowsPerStrip_;
    coded_.resize(std::size_t(strips));
    std::atomic<bool> short_of_memory{false};
    auto code = [&](int s) {
      const std::size_t first = std::size_t(s) * std::size_t(rowsPerStrip_) * rowBytes_;
      const std::size_t size = std::min(batch_.size() - first, std::size_t(rowsPerStrip_) * rowBytes_);
      std::vector<std::uint8_t>& out = coded_[std::size_t(s)];
      try {
        out.resize(compressBound(uLong(size)));
      } catch (const std::bad_alloc&) {
        short_of_memory = true;
        return;
      }
      uLongf used = uLongf(out.size());
      if (compress2(out.data(), &used, batch_.data() + first, uLong(size), Z_DEFAULT_COMPRESSION) != Z_OK)
        short_of_memory = true;
      out.resize(used);
    };
    // Each strip is coded whole into its own buffer: coding them again here
    // after the pool refused the work gives the same strips.
    const auto inTurn = [&] {
      for (int s = 0; s < strips; ++s) code(s);
    };
    if (strips == 1 || Workers() == 1) {
      inTurn();
    } else {
      try {
        tbb::parallel_for(0, strips, code);
      } catch (const std::bad_alloc&) {
        short_of_memory = false;
        inTurn();
      }
    }
    if (short_of_memory) return Error::From(ErrorKind::OutOfMemory);
    const std::uint32_t firstStrip = std::uint32_t(batchFirst_ / rowsPerStrip_);
    for (int s = 0; s < strips; ++s) {
      std::vector<std::uint8_t>& out = coded_[std::size_t(s)];
      if (lib_.WriteRawStrip(tiff_, firstStrip + std::uint32_t(s), out.data(), tmsize_t(out.size())) < 0)
        return Failure();
    }
    batchFirst_ = rows_;
    batch_.clear();
    return {};
  }

  Error Failure() {
    if (!file_.failure)
      file_.failure = Error::From(ErrorKind::WriteFailed, file_.message);
    return *file_.failure;
  }

  const TiffLibrary& lib_;
  File file_;
  TIFF* tiff_ = nullptr;
  int width_, height_;
  std::size_t rowBytes_;
  int rowsPerStrip_;
  int batchStrips_ = 1;
  int rows_ = 0, batchFirst_ = 0;
  std::vector<std::uint8_t> batch_;                 // the rows of the strips being gathered, RGB
  std::vector<std::vector<std::uint8_t>> coded_;  // the same strips deflated
};

}  // namespace

ErrorOr<std::unique_ptr<StripWriter>> CreateTiffWriter(int fd, int width, int height) {
  if (width <= 0 || height <= 0) return Error::From(ErrorKind::BadRequest, "there are no pixels to write");
  std::string why;
  const TiffLibrary* tiff = Tiff(&why);
  if (!tiff) return Error::From(ErrorKind::WriteFailed, why);  // the loader's own words
  auto writer = std::make_unique<TiffWriter>(*tiff, fd, width, height);
  if (auto started = writer->Start(); !started) return started.release_error();
  return std::unique_ptr<StripWriter>(std::move(writer));
}

}  // namespace kit::picture
