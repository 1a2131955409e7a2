// SPDX-License-Identifier: MIT
// JPEG files for the band readers' tests, their one-pass decode and the reader's strips.
#include "kit/picture/jpeg/jpeg_fixtures.h"

#include <jpeglib.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>

#include "kit/kit.h"
#include "kit/utf.h"

namespace fixtures {

namespace {

// Fills interleaved rows with no padding between them. The random seed comes from the size alone,
// 261374 for 33 x 47, so the same arguments give the same samples on each run.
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

}  // namespace

std::string WriteJpeg(const std::string& path, const Layout& layout, int width, int height,
                      const JpegCoding& coding) {
  // Counts the channels handed to the compressor, not those stored: a YCbCr layout is fed
  // three-channel RGB, which libjpeg converts.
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
  // Has to be set before jpeg_set_defaults, which picks the file's own colour space from it.
  info.in_color_space = layout.colour == Colour::Grey   ? JCS_GRAYSCALE
                        : layout.colour == Colour::Cmyk ? JCS_CMYK
                                                        : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, coding.quality, TRUE);
  info.optimize_coding = coding.optimise ? TRUE : FALSE;
  // Set after the defaults, which would overwrite these factors. With h and v both 2 in a colour
  // file, the other components keep a quarter of the samples and an MCU covers 16 x 16 pixels.
  info.comp_info[0].h_samp_factor = layout.h;
  info.comp_info[0].v_samp_factor = layout.v;
  for (int c = 1; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  info.restart_interval = unsigned(coding.interval);
  if (coding.adjust) coding.adjust(info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // The cast only satisfies libjpeg's non-const row type. next_scanline moves on with each row
    // written, which steps the pointer and ends the loop.
    JSAMPROW row = const_cast<std::uint8_t*>(samples.data()) + std::size_t(info.next_scanline) * width * components;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
  return path;
}

std::vector<COLORREF> WholeDecode(const std::string& path, int* width, int* height) {
  FILE* file = std::fopen(path.c_str(), "rb");
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  // libjpeg does not turn CMYK or YCCK into RGB, so those keep their default CMYK output. Either
  // way a pixel takes four bytes, which lets a decoded row land directly in the COLORREF array.
  if (info.jpeg_color_space != JCS_CMYK && info.jpeg_color_space != JCS_YCCK) info.out_color_space = JCS_EXT_RGBX;
  // The output size read below is settled by this call.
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

ReadOut ReadThrough(const std::string& path, int rows, int threads) {
  ReadOut out;
  // The arena caps how many threads the reader's TBB work can use. execute returns only once the
  // lambda is done, so capturing `out` by reference holds.
  tbb::task_arena(threads).execute([&] {
    auto opened = kit::OpenPictureRows(kit::ToUtf16(path).c_str());
    // An open can succeed and still hold no reader; that case gets fixed words, while an error
    // passes on its own detail.
    if (!opened || !opened.value()) {
      out.failure = opened ? "left to the whole load" : opened.error().detail;
      return;
    }
    kit::PictureRows& reader = *opened.value();
    const int width = reader.width(), height = reader.height();
    out.pixels.assign(std::size_t(width) * height, 0);
    // The last strip may be shorter: 1800 rows in strips of 1000 are read as 1000 and then 800.
    for (int y = 0; y < height; y += rows)
      if (auto read = reader.Read(out.pixels.data() + std::size_t(y) * width, width, std::min(rows, height - y));
          !read) {
        out.failure = read.error().detail;
        // Drops the failed strip and all after it: a failure at y = 300 leaves exactly 300 rows.
        out.pixels.resize(std::size_t(y) * width);
        break;
      }
    for (COLORREF& p : out.pixels) p &= 0xFFFFFF;
  });
  return out;
}

}  // namespace fixtures
