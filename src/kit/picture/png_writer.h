// SPDX-License-Identifier: MIT
// Writing pixels as a PNG file on every core: strips of rows filtered and deflated side by side as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/error.h"
#include "kit/picture/strip_writer.h"
#include "win32/types.h"

namespace kit::picture {

// The PNG row filters; Adaptive picks, row by row, the filter whose output has
// the smallest sum of magnitudes (as libpng does).
enum class PngFilter { None, Sub, Up, Average, Paeth, Adaptive };

// The filter and zlib strategy, chosen by measurement at level 6 with strips
// of about 512 KB, on 6000 x 4000 pixels of a photo-like picture (gradients
// and a fine pattern through JPEG, the picture benchmark's) and of line art
// (strokes and boxes on white), against gdk-pixbuf's PNG save of the same
// pixels (libpng: adaptive filters, Z_FILTERED, level 6). File size and time
// on one thread, both as ratios to gdk-pixbuf's, from one run of
// `png_writer_bench --benchmark_filter='Save|Policy'`:
//
//                 default strategy                Z_FILTERED
//   filter     photo        line art          photo        line art
//   none       1.697 0.26   1.219 0.81        1.756 0.27   1.219 0.67
//   sub        1.124 0.66   1.181 0.62        1.083 0.71   1.182 0.61
//   up         1.085 0.47   1.022 0.63        1.057 0.59   1.022 0.68
//   average    1.104 0.64   1.195 0.71        1.061 0.80   1.195 0.70
//   paeth      1.058 0.70   1.022 0.71        0.999 1.00   1.022 0.85
//   adaptive   1.058 0.71   1.011 0.86        0.999 0.98   1.011 0.93
//
// Only adaptive with Z_FILTERED stays within 2 % of gdk-pixbuf's size on
// both (paeth misses on line art), and costs no more than paeth. On every
// core (15 here) it took 0.076x gdk-pixbuf's time on the photo, 0.085x on
// the line art.
constexpr PngFilter kPngFilter = PngFilter::Adaptive;
// zlib's strategy: 1 is Z_FILTERED.
constexpr int kPngStrategy = 1;
// zlib's level; 6 is zlib's and libpng's default. Below it the photo is
// written in 0.6x (5) and 0.45x (4) the time at the same size, but line art
// grows to 1.17x gdk-pixbuf's file (png_writer_bench's Level/...).
//
// zlib stays the deflater. Against libdeflate 1.14 (whole-buffer strips,
// unprimed, with the walk to each strip's last block that joining them into
// one zlib stream takes) and ISA-L 2.30's igzip (primed, sync flush), on the
// same filtered rows in the same strips on every core (15 here), from one run
// of `png_writer_bench --benchmark_filter=Deflate` on a busy machine: time as
// a ratio to zlib 6's on the same picture, size to gdk-pixbuf's file.
//
//                    photo            line art
//   zlib 4           0.41   1.001     1.64   1.169
//   zlib 5           0.49   1.000     1.31   1.168
//   zlib 6           1      0.999     1      1.011
//   libdeflate 1     0.09   1.076     1.37   1.182
//   libdeflate 4     0.13   1.073     0.91   1.158
//   libdeflate 6     0.22   1.045     0.90   1.139
//   libdeflate 7     0.25   1.043     1.29   1.008
//   libdeflate 9     0.28   1.037     1.44   0.678
//   libdeflate 10    0.58   1.001     8.7    1.031
//   libdeflate 11    0.97   0.996     39     1.006
//   libdeflate 12    0.95   0.993     91     0.983
//   ISA-L 1          0.015  1.081     0.03   1.415
//   ISA-L 2          0.015  1.085     0.03   1.415
//   ISA-L 3          0.016  1.080     0.35   1.182
//
// Within 2 % of gdk-pixbuf's size on both pictures are only zlib 6 and
// libdeflate 11 and 12: no faster on the photo (1.10x and 1.31x zlib 6's time
// in another run) and 39x and 91x as slow on line art, which is what the
// picture text writes (strokes on black). Without priming, and with
// strategies of their own, the faster levels of both lose 4 to 8 % on the
// photo's Paeth-filtered rows, where Z_FILTERED shines.
constexpr int kPngLevel = 6;
// Filtered bytes per strip, the unit of work of one thread: small enough that
// the strips share out evenly over the cores (a 128-row strip of the photo
// above is a third of a second of work, so 32 of them on 15 cores take three
// rounds where 2.1 would do), large enough that each strip's fresh Huffman
// tables cost little: line art comes out 1.011x gdk-pixbuf's size with these
// (30 rows at 6000 wide), 1.021x with 16 rows, 1.0006x with 128 (Strips/...).
constexpr std::size_t kPngStripBytes = std::size_t(512) << 10;

struct PngSettings {
  int threads = 0;  // 0: every core (one for a picture of two strips or fewer)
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
// (errno is then the sink's) or memory runs out (errno ENOMEM); what was
// written by then is not a whole file.
bool WritePng(PngSink& sink, const COLORREF* pixels, int width, int height, const PngSettings& settings = {},
              std::string* error = nullptr);

// The same into a file descriptor (any kind: file, pipe, device).
bool WritePng(int fd, const COLORREF* pixels, int width, int height, const PngSettings& settings = {},
              std::string* error = nullptr);

// A PNG of `width` x `height` pixels written as the rows come, strips of
// them filtered and deflated on every core (settings.threads) while the
// caller goes on; the bytes are those WritePng writes, whatever the heights of
// the strips the rows come in. It holds a few strips per thread, and writes
// the picture on the caller's thread alone when it is small.
ErrorOr<std::unique_ptr<StripWriter>> CreatePngWriter(PngSink& sink, int width, int height,
                                                      const PngSettings& settings = {});
// The same into a file descriptor.
ErrorOr<std::unique_ptr<StripWriter>> CreatePngWriter(int fd, int width, int height, const PngSettings& settings = {});

}  // namespace kit::picture
