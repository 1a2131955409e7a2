// SPDX-License-Identifier: MIT
// The band reader on the strip engine: band b is the engine's strip b - base_,
// its work the band's decode into its slot, taken by the reader in order.
#include "kit/picture/jpeg/band_reader.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "kit/strips.h"
#include "kit/workers.h"

namespace kit::picture {
namespace {

struct Band {
  std::unique_ptr<COLORREF[]> pixels;
  bool damaged = false;
};

class BandReader final : public RowReader {
 public:
  BandReader(std::unique_ptr<RowReader> onePass, std::unique_ptr<JpegBandSource> bands, int ahead)
      : onePass_(std::move(onePass)), bands_(std::move(bands)) {
    const std::size_t bandPixels = std::size_t(bands_->width()) * std::size_t(bands_->bandRows());
    engine_.emplace(
        std::max(1, ahead), 0, [bandPixels](int) { return Band{std::unique_ptr<COLORREF[]>(new COLORREF[bandPixels])}; },
        StripEngine::Stages{[this](int strip, int slot) -> ErrorOr<void> {
                              Band& band = engine_->buffer(slot);
                              band.damaged = !bands_->Decode(strip + base_, band.pixels.get(), bands_->width());
                              return {};
                            },
                            nullptr},
        StripEngine::Priority::Ahead);
  }

  int width() const override { return bands_->width(); }
  int height() const override { return bands_->height(); }
  std::uint64_t HeldBytes() const override {
    return std::uint64_t(engine_ ? engine_->slots() : 0) * std::uint64_t(bands_->width()) *
           std::uint64_t(bands_->bandRows()) * sizeof(COLORREF);
  }
  ErrorOr<void> Read(COLORREF* pixels, std::ptrdiff_t stride, int count) override;

 private:
  // Starts `band` unless started, and the bands below it while workers are free.
  void ScheduleFrom(int band);
  bool ReadWholeBands(COLORREF*& pixels, std::ptrdiff_t stride, int& count);
  void ClearTop(COLORREF* pixels, std::ptrdiff_t stride, int rows) const;
  // The rest of the file through the one-pass decoder, from row next_ on.
  ErrorOr<void> ReadOnInOnePass(COLORREF* pixels, std::ptrdiff_t stride, int count);

  std::unique_ptr<RowReader> onePass_;
  std::unique_ptr<JpegBandSource> bands_;
  int scheduled_ = 0;  // bands started, from the top
  int base_ = 0;       // the band of the engine's strip 0
  long long next_ = 0;  // the next row to hand out
  bool inOnePass_ = false;
  std::optional<Error> failed_;
  // Last: stopped, with its work, before anything it uses is gone.
  std::optional<OrderedStrips<Band>> engine_;
};

void BandReader::ScheduleFrom(int band) {
  const int most = std::min(bands_->bands(), band + engine_->slots());
  while (scheduled_ < most) {
    // Decoded ahead only where a worker would begin it now: a band queued
    // behind busy workers would only keep the reader waiting.
    if (scheduled_ > band && StripEngine::IdleWorkers() <= 0) break;
    if (engine_->Take() < 0) break;
    engine_->Submit();
    ++scheduled_;
  }
}

void BandReader::ClearTop(COLORREF* pixels, std::ptrdiff_t stride, int rows) const {
  if (!clearTop_) return;
  for (int r = 0; r < rows; ++r)
    for (COLORREF *p = pixels + r * stride, *end = p + width(); p < end; ++p) *p &= 0xFFFFFF;
}

// Whole bands asked for that no worker has begun: decoded side by side
// straight into the caller's rows, up to the first damaged one. False when
// one was damaged.
bool BandReader::ReadWholeBands(COLORREF*& pixels, std::ptrdiff_t stride, int& count) {
  const int bandRows = bands_->bandRows();
  const int from = int(next_ / bandRows);
  const int to = from + (count == height() - next_ ? bands_->bands() - from : count / bandRows);
  std::atomic<int> damaged{to};
  auto decode = [&](int band) {
    COLORREF* rows = pixels + std::ptrdiff_t(band - from) * bandRows * stride;
    if (!bands_->Decode(band, rows, stride))
      for (int seen = damaged; band < seen && !damaged.compare_exchange_weak(seen, band);) {
      }
  };
  if (engine_->parallel()) {
    tbb::parallel_for(from, to, decode);
  } else {
    for (int band = from; band < to; ++band) decode(band);
  }
  const int good = int(std::min<long long>(count, std::int64_t(damaged - from) * bandRows));
  ClearTop(pixels, stride, good);
  pixels += good * stride;
  count -= good;
  next_ += good;
  // The engine's next strip is the band after them.
  base_ += int(next_ / bandRows) - scheduled_;
  scheduled_ = int(next_ / bandRows);
  return damaged == to;
}

ErrorOr<void> BandReader::ReadOnInOnePass(COLORREF* pixels, std::ptrdiff_t stride, int count) {
  if (!inOnePass_) {
    engine_.reset();
    inOnePass_ = true;
    onePass_->set_clear_top(clearTop_);
    // The rows already handed out, decoded again and passed over.
    constexpr int kRows = 16;
    std::unique_ptr<COLORREF[]> scratch(new (std::nothrow) COLORREF[std::size_t(width()) * kRows]);
    if (!scratch) return *(failed_ = Error::From(ErrorKind::OutOfMemory));
    for (long long row = 0; row < next_;) {
      const int rows = int(std::min<long long>(kRows, next_ - row));
      if (auto read = onePass_->Read(scratch.get(), width(), rows); !read) return *(failed_ = read.release_error());
      row += rows;
    }
  }
  if (auto read = onePass_->Read(pixels, stride, count); !read) return *(failed_ = read.release_error());
  next_ += count;
  return {};
}

ErrorOr<void> BandReader::Read(COLORREF* pixels, std::ptrdiff_t stride, int count) {
  if (failed_) return *failed_;
  if (count < 0 || count > height() - next_)
    return *(failed_ = Error::From(ErrorKind::BadRequest, "more rows asked for than the picture has"));
  if (inOnePass_) return ReadOnInOnePass(pixels, stride, count);
  const int bandRows = bands_->bandRows(), w = width();
  if (next_ % bandRows == 0 && count >= 2 * bandRows && scheduled_ <= next_ / bandRows &&
      !ReadWholeBands(pixels, stride, count))
    return ReadOnInOnePass(pixels, stride, count);
  while (count > 0) {
    const int band = int(next_ / bandRows), first = band * bandRows;
    const int rows = std::min(bandRows, height() - first), offset = int(next_ - first);
    const int take = std::min(count, rows - offset);
    ScheduleFrom(band);
    const int strip = band - base_;
    bool ok;
    if (offset == 0 && take == rows && engine_->Claim(strip)) {
      // No worker has begun it: decoded here, where the rows are to go.
      ok = bands_->Decode(band, pixels, stride);
      engine_->Release(strip);
    } else {
      // Waits for it, decoding the bands queued below it meanwhile.
      const int slot = engine_->Await(strip);
      ok = slot >= 0 && !engine_->buffer(slot).damaged;
      if (ok)
        for (int r = 0; r < take; ++r)
          std::memcpy(pixels + r * stride,
                      engine_->buffer(slot).pixels.get() + std::size_t(offset + r) * std::size_t(w),
                      std::size_t(w) * sizeof(COLORREF));
      if (offset + take == rows) engine_->Release(strip);
    }
    if (!ok) return ReadOnInOnePass(pixels, stride, count);
    ClearTop(pixels, stride, take);
    pixels += take * stride;
    count -= take;
    next_ += take;
  }
  return {};
}

}  // namespace

std::unique_ptr<RowReader> ReadInBands(std::unique_ptr<RowReader> onePass, std::unique_ptr<JpegBandSource> bands,
                                       int ahead) {
  return std::make_unique<BandReader>(std::move(onePass), std::move(bands), ahead);
}

}  // namespace kit::picture
