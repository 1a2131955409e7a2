// Writing pixels as a PNG file on every core: strips of rows filtered and deflated side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "win32/types.h"

namespace kit::picture {

// The PNG row filters; Adaptive picks, row by row, the filter whose output has
// the smallest sum of magnitudes (as libpng does).
enum class PngFilter { None, Sub, Up, Average, Paeth, Adaptive };

// Libpng's choice for now; to be settled by measurement.
constexpr PngFilter kPngFilter = PngFilter::Adaptive;
// zlib's strategy: 1 is Z_FILTERED, which libpng takes for filtered rows.
constexpr int kPngStrategy = 1;
// zlib's level; 6 is zlib's and libpng's default.
constexpr int kPngLevel = 6;
// Filtered bytes per strip, the unit of work of one thread: small enough that
// the strips share out evenly over the cores, large enough that a strip's
// start (a flush, the 32 KB it is primed with) costs nothing to speak of.
constexpr std::size_t kPngStripBytes = std::size_t(512) << 10;

struct PngSettings {
  int threads = 0;  // 0: every core
  PngFilter filter = kPngFilter;
  int level = kPngLevel;
  int strategy = kPngStrategy;
  int stripRows = 0;  // 0: as many as make kPngStripBytes, at least one
};

// Receives the file's bytes in order; returns false (with errno set) when it
// cannot take them, which ends the write.
class PngSink {
 public:
  virtual ~PngSink() = default;
  virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
};

// Writes `width` x `height` pixels (COLORREF, row after row, without padding)
// as an 8-bit RGB PNG. The bytes written are the same whatever the number of
// threads. Returns false, with a short reason in `error`, when the sink fails
// or memory runs out; what was written by then is not a whole file.
bool WritePng(PngSink& sink, const COLORREF* pixels, int width, int height, const PngSettings& settings = {},
              std::string* error = nullptr);

// The same into a file descriptor (any kind: file, pipe, device).
bool WritePng(int fd, const COLORREF* pixels, int width, int height, const PngSettings& settings = {},
              std::string* error = nullptr);

}  // namespace kit::picture
