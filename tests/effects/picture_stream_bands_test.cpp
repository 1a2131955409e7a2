// SPDX-License-Identifier: MIT
// The picture job on JPEG photos decoded in bands (at restart markers, or
// where a walk of the codes finds the MCU rows) writes the same bytes on any
// number of workers as the one-pass decode does.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <stdlib.h>
#include <unistd.h>

#include <oneapi/tbb/task_arena.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "effects/picture_stream.h"
#include "kit/utf.h"

namespace {

struct Photo {
  const char* name;
  int components, h, v;  // the first component's sampling
  bool restart;          // a restart marker every MCU row
};

// A photo-like picture of `width` x `height`, written as cjpeg would.
void WritePhoto(const std::string& path, const Photo& photo, int width, int height) {
  std::vector<std::uint8_t> row(std::size_t(width) * photo.components);
  std::mt19937 random(7);
  FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct info{};
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = photo.components;
  info.in_color_space = photo.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 88, TRUE);
  info.comp_info[0].h_samp_factor = photo.h;
  info.comp_info[0].v_samp_factor = photo.v;
  if (photo.restart) info.restart_in_rows = 1;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const int y = int(info.next_scanline);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < photo.components; ++c)
        row[std::size_t(x) * photo.components + c] =
            std::uint8_t((x * (2 + c) / 7 + y * (3 - c) / 5 + ((x / 5 + y / 3) % 9) * 11 + int(random() % 20)) & 255);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PictureStreamBands, TheJobWritesTheSameBytesOnAnyNumberOfWorkers) {
  char name[] = "/tmp/textfx-bands-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string folder = name;
  // Wide enough for several bands, strips and walk chunks; no multiple of the MCU.
  const Photo photos[] = {{"4:2:0", 3, 2, 2, false},
                          {"4:4:4", 3, 1, 1, false},
                          {"grey", 1, 1, 1, false},
                          {"4:2:0 with restart markers", 3, 2, 2, true}};
  for (const Photo& photo : photos) {
    SCOPED_TRACE(photo.name);
    const std::string in = folder + "/photo.jpg";
    WritePhoto(in, photo, 2003, 1501);
    std::string first;
    for (const int workers : {1, 2, 3, 4, 8, 16}) {
      const std::string out = folder + "/out-" + std::to_string(workers) + ".png";
      tbb::task_arena(workers).execute([&] {
        ASSERT_TRUE(RenderPictureTextFile(kit::ToUtf16(in).c_str(), u"Hi 文字", false, kit::ToUtf16(out).c_str()));
      });
      const std::string bytes = Bytes(out);
      if (workers == 1) first = bytes;
      EXPECT_FALSE(bytes.empty());
      EXPECT_TRUE(bytes == first) << workers << " workers";
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
