// SPDX-License-Identifier: MIT
// The TIFF writer: libtiff (opened when the first TIFF is written) on the file descriptor through
// procedures of our own, its messages kept; the strips deflated on every core by zlib (on the strip
// engine, kit/strips.h) and handed to libtiff in order as they are.
#include "kit/picture/tiff/tiff_writer.h"

#include "kit/picture/byte_order.h"
#include "kit/picture/file_output.h"
#include "kit/picture/tiff/tiff_library.h"
#include "kit/strips.h"
#include "kit/workers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <cerrno>
#include <algorithm>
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

// A strip's rows as RGB and the same deflated.
struct TiffStrip {
  std::vector<std::uint8_t> rows, coded;
};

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
    workers_ = total <= kSerialBytes ? 1 : Workers();
  }
  ~TiffWriter() override {
    engine_.reset();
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

  // The hand-outs (libtiff) tell their failures through the engine: file_
  // is theirs until the engine has finished.
  ErrorOr<void> Write(const Strip& strip) override {
    if (!engine_) {
      try {
        engine_.emplace(
            workers_ == 1 ? 1 : 2 * workers_, workers_, [](int) { return TiffStrip{}; },
            StripEngine::Stages{[this](int s, int slot) { return Code(s, slot); },
                                [this](int s, int slot) { return Put(s, slot); }});
      } catch (const std::bad_alloc&) {
        return Error::From(ErrorKind::OutOfMemory);
      }
    }
    if (auto failure = engine_->failure()) return *failure;
    if (strip.rows < 0 || strip.rows > height_ - rows_)
      return Error::From(ErrorKind::BadRequest, "more rows than the picture has");
    for (int r = 0; r < strip.rows; ++r) {
      const int inStrip = rows_ % rowsPerStrip_;
      if (inStrip == 0) {
        slot_ = engine_->Take();
        if (slot_ < 0) return *engine_->failure();
        try {
          engine_->buffer(slot_).rows.resize(std::size_t(std::min(rowsPerStrip_, height_ - rows_)) * rowBytes_);
        } catch (const std::bad_alloc&) {
          return Error::From(ErrorKind::OutOfMemory);
        }
      }
      std::vector<std::uint8_t>& rows = engine_->buffer(slot_).rows;
      PixelsToRgb(strip.pixels + strip.stride * r, rows.data() + std::size_t(inStrip) * rowBytes_, width_);
      ++rows_;
      if (std::size_t(inStrip + 1) * rowBytes_ == rows.size()) engine_->Submit();
    }
    return {};
  }

  ErrorOr<void> Finish() override {
    if (rows_ != height_ || !engine_) return Error::From(ErrorKind::BadRequest, "the picture's rows are not all there");
    if (auto finished = engine_->Finish(); !finished) return finished;
    if (file_.failure) return *file_.failure;
    if (!lib_.Flush(tiff_)) return Failure();
    return {};
  }

 private:
  // A strip deflated whole into its own buffer, on any thread.
  ErrorOr<void> Code(int, int slot) {
    TiffStrip& s = engine_->buffer(slot);
    s.coded.resize(compressBound(uLong(s.rows.size())));
    uLongf used = uLongf(s.coded.size());
    if (compress2(s.coded.data(), &used, s.rows.data(), uLong(s.rows.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
      return Error::From(ErrorKind::OutOfMemory);
    s.coded.resize(used);
    return {};
  }

  // The strips handed to libtiff in order.
  ErrorOr<void> Put(int strip, int slot) {
    std::vector<std::uint8_t>& coded = engine_->buffer(slot).coded;
    if (lib_.WriteRawStrip(tiff_, std::uint32_t(strip), coded.data(), tmsize_t(coded.size())) < 0) return Failure();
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
  int workers_ = 1;
  int rows_ = 0;
  int slot_ = -1;  // the slot of the strip being filled
  std::optional<OrderedStrips<TiffStrip>> engine_;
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
