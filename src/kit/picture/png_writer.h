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
// zlib's level; 6 is zlib's and libpng's default.
constexpr int kPngLevel = 6;
// Rows per strip, the unit of work of one thread.
constexpr int kPngStripRows = 128;

struct PngSettings {
  int threads = 0;  // 0: every core
  PngFilter filter = kPngFilter;
  int level = kPngLevel;
  int strategy = 0;  // zlib's strategy (Z_DEFAULT_STRATEGY)
  int stripRows = kPngStripRows;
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
