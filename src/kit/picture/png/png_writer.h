// SPDX-License-Identifier: MIT
// Writing pixels as a PNG file on every core: strips of rows filtered and deflated side by side as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kit/error.h"
#include "kit/picture/strip_writer.h"
#include "win32/types.h"

namespace kit::picture {

// The PNG row filters; Adaptive picks, row by row, the filter whose output has
// the smallest sum of magnitudes (as libpng does).
enum class PngFilter { None, Sub, Up, Average, Paeth, Adaptive };

// The filter and the deflate, chosen on the picture job's own rows: adaptive
// filters and libdeflate 4, deeper where a strip deflates far smaller (the
// table and how to make it: bench/kit/picture/png/png_writer_bench.cpp).
constexpr PngFilter kPngFilter = PngFilter::Adaptive;
constexpr int kPngLevel = 4;
// Filtered bytes per strip, the unit of work of one thread: small enough that
// the strips share out evenly over the cores, large enough that each strip's
// fresh start (its own Huffman codes, no matches into the strip before) costs
// little (Strips/... in the benchmark).
constexpr std::size_t kPngStripBytes = std::size_t(512) << 10;

struct PngSettings {
  int threads = 0;  // 0: every core (one for a picture of two strips or fewer)
  PngFilter filter = kPngFilter;
  int level = kPngLevel;      // libdeflate's level (0-12) every strip is deflated at
  bool followContent = true;  // a strip that deflates to under a 16th goes again at 7, a 64th at 9
  int stripRows = 0;          // 0: as many as make kPngStripBytes, at least one
};

// Receives the file's bytes in order; returns false (with errno set) when it
// cannot take them, which ends the write.
class PngSink {
 public:
  virtual ~PngSink() = default;
  virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
};

// A PNG of `width` x `height` pixels written as the rows come, strips of
// them filtered and deflated on every core (settings.threads) while the
// caller goes on; the bytes are the same whatever the number of threads and
// the heights of the strips the rows come in. It holds a few strips per
// thread, and writes the picture on the caller's thread alone when it is small.
ErrorOr<std::unique_ptr<StripWriter>> CreatePngWriter(PngSink& sink, int width, int height,
                                                      const PngSettings& settings = {});
// The same into a file descriptor.
ErrorOr<std::unique_ptr<StripWriter>> CreatePngWriter(int fd, int width, int height, const PngSettings& settings = {});

}  // namespace kit::picture
