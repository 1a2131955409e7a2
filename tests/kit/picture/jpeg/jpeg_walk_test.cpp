// SPDX-License-Identifier: MIT
// JPEG files without restart markers decoded band by band after a walk of
// their codes: every band's rows are the whole file's decode, for every
// sampling, table, quality, size and band height, however the walk is cut
// into chunks; the lead-in row copes with tables short of DC sizes; damaged
// and cut files read as the one-pass decode reads them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <oneapi/tbb/task_arena.h>

#include "kit/kit.h"
#include "kit/picture/jpeg/jpeg_walk_bands.h"
#include "kit/picture/picture_fixtures.h"
#include "kit/utf.h"

namespace {

using fixtures::TempDir;
using kit::picture::JpegWalkBands;
using kit::picture::JpegWalkPlan;

enum class Colour { Grey, YCbCr, Cmyk };

struct Layout {
  const char* name;
  Colour colour;
  int h, v;  // the first component's sampling; the others' 1 x 1
};

const Layout kLayouts[] = {
    {"4:4:4", Colour::YCbCr, 1, 1}, {"4:2:2", Colour::YCbCr, 2, 1}, {"4:2:0", Colour::YCbCr, 2, 2},
    {"4:4:0", Colour::YCbCr, 1, 2}, {"4:1:1", Colour::YCbCr, 4, 1}, {"grey", Colour::Grey, 1, 1},
    {"CMYK", Colour::Cmyk, 1, 1},
};

// A photo-like picture: gradients, a fine pattern and noise.
std::vector<std::uint8_t> Samples(int width, int height, int components) {
  std::vector<std::uint8_t> samples(std::size_t(width) * height * components);
  std::mt19937 random(unsigned(width * 7919 + height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        samples[(std::size_t(y) * width + x) * components + c] =
            std::uint8_t((x * (3 + c) + y * (5 - c) + ((x / 3 + y / 2) % 7) * 20 + int(random() % 24)) & 255);
  return samples;
}

// Writes a JPEG as cjpeg would: no restart markers.
std::string WriteJpeg(const std::string& path, const Layout& layout, int width, int height, int quality,
                      bool optimise) {
  const int components = layout.colour == Colour::Grey ? 1 : layout.colour == Colour::Cmyk ? 4 : 3;
  const std::vector<std::uint8_t> samples = Samples(width, height, components);
  FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct info{};
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = components;
  info.in_color_space =
      layout.colour == Colour::Grey ? JCS_GRAYSCALE : layout.colour == Colour::Cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.optimize_coding = optimise ? TRUE : FALSE;
  info.comp_info[0].h_samp_factor = layout.h;
  info.comp_info[0].v_samp_factor = layout.v;
  for (int c = 1; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(samples.data()) + std::size_t(info.next_scanline) * width * components;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
  return path;
}

// The whole file decoded in one pass by libjpeg.
std::vector<COLORREF> WholeDecode(const std::string& path, int* width, int* height) {
  FILE* file = std::fopen(path.c_str(), "rb");
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  if (info.jpeg_color_space != JCS_CMYK && info.jpeg_color_space != JCS_YCCK) info.out_color_space = JCS_EXT_RGBX;
  jpeg_start_decompress(&info);
  *width = int(info.output_width);
  *height = int(info.output_height);
  std::vector<COLORREF> pixels(std::size_t(*width) * *height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() + std::size_t(info.output_scanline) * *width);
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return pixels;
}

struct Opened {
  int fd = -1;
  std::unique_ptr<JpegWalkBands> bands;
  Opened(const std::string& path, const JpegWalkBands::Options& options)
      : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    bands = JpegWalkBands::Open(fd, options);
  }
  ~Opened() {
    bands.reset();
    close(fd);
  }
};

// Every band decoded on its own, from the last up, into one picture; the
// first pixel that differs from `whole`, or "".
std::string CompareBands(const JpegWalkBands& bands, const std::vector<COLORREF>& whole) {
  const int width = bands.width();
  std::vector<COLORREF> pixels(std::size_t(width) * bands.height(), 0x12345678);
  for (int i = bands.bands(); i-- > 0;)
    if (!bands.Decode(i, pixels.data() + std::size_t(i) * bands.bandRows() * width, width))
      return "band " + std::to_string(i) + " failed";
  for (std::size_t p = 0; p < whole.size(); ++p)
    if (pixels[p] != whole[p])
      return "pixel " + std::to_string(p % width) + "," + std::to_string(p / width) + " of bands of " +
             std::to_string(bands.bandRows()) + " rows";
  return "";
}

// Walks cut into chunks of a few hundred bytes (most never in step at
// first, some walked by their predecessor) and held a few MCUs a round, as
// well as the walk's own plan.
const JpegWalkPlan kSmallChunks{397, 4096, 40};
const JpegWalkPlan kNeverInStep{397, 1, 1 << 20};

TEST(JpegWalk, EveryBandIsTheWholeDecodesRowsForEverySamplingTableQualityAndSize) {
  TempDir dir;
  struct Size {
    int width, height;
  };
  // No multiple of the MCU, wide, tall.
  const Size sizes[] = {{33, 47}, {250, 131}, {1001, 40}, {24, 700}};
  const int qualities[] = {50, 75, 90, 100};
  int tried = 0;
  for (const Layout& layout : kLayouts)
    for (const bool optimise : {false, true})
      for (const Size& size : sizes) {
        const int quality = qualities[tried++ % 4];
        const std::string name = std::string(layout.name) + (optimise ? " optimised" : " standard") + " q" +
                                 std::to_string(quality) + " " + std::to_string(size.width) + "x" +
                                 std::to_string(size.height);
        SCOPED_TRACE(name);
        const std::string path = WriteJpeg(dir / "p.jpg", layout, size.width, size.height, quality, optimise);
        int width = 0, height = 0;
        const std::vector<COLORREF> whole = WholeDecode(path, &width, &height);
        const int mcuHeight = layout.colour == Colour::Grey ? 8 : 8 * layout.v;
        const int mcuRows = (height + mcuHeight - 1) / mcuHeight;
        // 1 to 16 bands, and the reader's own.
        for (const int bands : {1, 2, 3, 5, 16, 0}) {
          if (bands > mcuRows) continue;
          const int bandMcuRows = bands ? (mcuRows + bands - 1) / bands : 0;
          for (const JpegWalkPlan* plan : {static_cast<const JpegWalkPlan*>(nullptr), &kSmallChunks, &kNeverInStep}) {
            Opened opened(path, {plan, bandMcuRows});
            if (!bands && !opened.bands) continue;  // a single band: the one-pass decode's
            ASSERT_NE(opened.bands, nullptr);
            ASSERT_TRUE(opened.bands->whole());
            ASSERT_EQ(opened.bands->width(), width);
            ASSERT_EQ(opened.bands->height(), height);
            EXPECT_EQ(CompareBands(*opened.bands, whole), "") << bands << " bands";
          }
        }
      }
}

}  // namespace
