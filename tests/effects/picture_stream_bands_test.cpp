// SPDX-License-Identifier: MIT
// The picture job on JPEG photos decoded in bands (at restart markers, or
// where a walk of the codes finds the MCU rows) writes the same bytes on any
// number of workers as the one-pass decode does.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <oneapi/tbb/task_arena.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "effects/picture_stream.h"
#include "kit/picture/jpeg/jpeg_fixtures.h"
#include "kit/utf.h"

namespace {

struct Photo {
  fixtures::Layout layout;
  bool restart;  // a restart marker every MCU row
};

// A photo-like picture of `width` x `height`, written as cjpeg would.
void WritePhoto(const std::string& path, const Photo& photo, int width, int height) {
  const int mcuWidth = 8 * photo.layout.h;
  fixtures::JpegCoding coding;
  coding.quality = 88;
  if (photo.restart) coding.interval = (width + mcuWidth - 1) / mcuWidth;
  fixtures::WriteJpeg(path, photo.layout, width, height, coding);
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
  using fixtures::Colour;
  const Photo photos[] = {{{"4:2:0", Colour::YCbCr, 2, 2}, false},
                          {{"4:4:4", Colour::YCbCr, 1, 1}, false},
                          {{"grey", Colour::Grey, 1, 1}, false},
                          {{"4:2:0 with restart markers", Colour::YCbCr, 2, 2}, true}};
  for (const Photo& photo : photos) {
    SCOPED_TRACE(photo.layout.name);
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
