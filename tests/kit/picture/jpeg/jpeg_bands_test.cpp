// SPDX-License-Identifier: MIT
// JPEG files with restart markers decoded band by band: every band's rows are
// the whole file's decode, for every sampling, size and interval, and the
// files that cannot be split are told apart.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include "kit/kit.h"
#include "kit/picture/jpeg/jpeg_bands.h"
#include "kit/picture/picture_fixtures.h"
#include "kit/utf.h"

namespace {

using fixtures::TempDir;

enum class Colour { Grey, YCbCr, Cmyk };

struct Layout {
  const char* name;
  Colour colour;
  int h, v;  // the first component's sampling; the others' 1 x 1
};

// A photo-like picture: gradients, a fine pattern and noise, so that every
// chroma row differs from its neighbours and a wrong context row shows.
std::vector<std::uint8_t> Samples(int width, int height, int components) {
  std::vector<std::uint8_t> samples(std::size_t(width) * height * components);
  std::mt19937 random(width * 7919 + height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        samples[(std::size_t(y) * width + x) * components + c] =
            std::uint8_t((x * (3 + c) + y * (5 - c) + ((x / 3 + y / 2) % 7) * 20 + int(random() % 24)) & 255);
  return samples;
}

// Writes a JPEG as cjpeg would, with a restart marker every `interval` MCUs.
std::string WriteJpeg(const std::string& path, const Layout& layout, int width, int height, int interval,
                      int quality = 90) {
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
  info.in_color_space = layout.colour == Colour::Grey ? JCS_GRAYSCALE : layout.colour == Colour::Cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.comp_info[0].h_samp_factor = layout.h;
  info.comp_info[0].v_samp_factor = layout.v;
  for (int c = 1; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  info.restart_interval = unsigned(interval);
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

// The whole file decoded in one pass, as the program's serial reader does.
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
  std::unique_ptr<kit::picture::JpegBands> bands;
  explicit Opened(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    bands = kit::picture::JpegBands::Open(fd);
  }
  ~Opened() {
    bands.reset();
    close(fd);
  }
};

// Every band decoded on its own, in an order that is not the file's, into one picture.
std::vector<COLORREF> BandDecode(const kit::picture::JpegBands& bands) {
  std::vector<COLORREF> pixels(std::size_t(bands.width()) * bands.height(), 0x12345678);
  for (int i = bands.bands(); i-- > 0;)
    EXPECT_TRUE(bands.Decode(i, pixels.data() + std::size_t(i) * bands.bandRows() * bands.width(), bands.width()))
        << "band " << i;
  return pixels;
}

const Layout kLayouts[] = {
    {"4:4:4", Colour::YCbCr, 1, 1}, {"4:2:2", Colour::YCbCr, 2, 1}, {"4:2:0", Colour::YCbCr, 2, 2},
    {"4:4:0", Colour::YCbCr, 1, 2}, {"4:1:1", Colour::YCbCr, 4, 1}, {"grey", Colour::Grey, 1, 1},
    {"grey sampled 2x2", Colour::Grey, 2, 2}, {"CMYK", Colour::Cmyk, 1, 1}, {"CMYK 2x2", Colour::Cmyk, 2, 2},
};

TEST(JpegBands, EveryBandIsTheWholeDecodesRowsForEverySamplingSizeAndInterval) {
  TempDir dir;
  struct Size {
    int width, height;
  };
  // Sizes no multiple of the MCU, just two MCU rows, and some with many bands.
  const Size sizes[] = {{33, 47}, {17, 32}, {250, 131}, {96, 400}, {1001, 77}};
  for (const Layout& layout : kLayouts)
    for (const Size& size : sizes) {
      const int mcuWidth = layout.colour == Colour::Grey ? 8 : 8 * layout.h;
      const int perRow = (size.width + mcuWidth - 1) / mcuWidth;
      // A row, every MCU, three rows, a part of a row, more than a row but not a whole number of them.
      for (const int interval : {perRow, 1, 3 * perRow, 7, perRow + 5}) {
        SCOPED_TRACE(std::string(layout.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                     " every " + std::to_string(interval));
        const std::string path = WriteJpeg(dir.path() + "/p.jpg", layout, size.width, size.height, interval);
        int width = 0, height = 0;
        const std::vector<COLORREF> whole = WholeDecode(path, &width, &height);
        Opened opened(path);
        // A marker at every MCU row's start, and two MCU rows or more: bands.
        const int mcuHeight = layout.colour == Colour::Grey ? 8 : 8 * layout.v;
        if ((interval == perRow || interval == 1) && size.height >= 2 * mcuHeight) {
          ASSERT_NE(opened.bands, nullptr);
        }
        if (!opened.bands) continue;
        ASSERT_EQ(opened.bands->width(), width);
        ASSERT_EQ(opened.bands->height(), height);
        ASSERT_GE(opened.bands->bands(), 2);
        const std::vector<COLORREF> banded = BandDecode(*opened.bands);
        for (std::size_t p = 0; p < whole.size(); ++p)
          if (banded[p] != whole[p]) {
            ADD_FAILURE() << "pixel " << p % width << "," << p / width << " of band rows "
                          << opened.bands->bandRows() << ": " << std::hex << banded[p] << " not " << whole[p];
            break;
          }
      }
    }
}

TEST(JpegBands, FilesThatCannotBeSplitAreLeftToTheWholeDecode) {
  TempDir dir;
  const Layout yuv420{"4:2:0", Colour::YCbCr, 2, 2};
  // A picture 200 pixels wide in 4:2:0 has 13 MCUs a row, 13 MCU rows.
  struct Case {
    const char* name;
    int width, height, interval;
  };
  const Case cases[] = {
      {"no restart markers", 200, 200, 0},
      {"one MCU row", 200, 16, 13},
      {"1 x 1", 1, 1, 1},
      {"bands no fewer than the whole", 200, 200, 13 * 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteJpeg(dir.path() + "/p.jpg", yuv420, c.width, c.height, c.interval);
    EXPECT_EQ(Opened(path).bands, nullptr);
  }
}

// The file's bytes, to be damaged.
std::vector<std::uint8_t> Read(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(std::uint8_t(c));
  std::fclose(file);
  return bytes;
}

void Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// Where the n-th restart marker is.
std::size_t MarkerAt(const std::vector<std::uint8_t>& bytes, int n) {
  for (std::size_t p = 0; p + 1 < bytes.size(); ++p)
    if (bytes[p] == 0xFF && bytes[p + 1] >= 0xD0 && bytes[p + 1] <= 0xD7 && n-- == 0) return p;
  return 0;
}

TEST(JpegBands, DamagedOrMissingMarkersAreFoundBeforeAnyBand) {
  TempDir dir;
  const Layout yuv420{"4:2:0", Colour::YCbCr, 2, 2};
  const std::vector<std::uint8_t> good = Read(WriteJpeg(dir.path() + "/good.jpg", yuv420, 200, 300, 13));
  ASSERT_NE(Opened(dir.path() + "/good.jpg").bands, nullptr);
  struct Case {
    const char* name;
    void (*damage)(std::vector<std::uint8_t>&);
  };
  const Case cases[] = {
      {"a marker missing",
       [](std::vector<std::uint8_t>& b) {
         const std::size_t at = MarkerAt(b, 5);
         b.erase(b.begin() + long(at), b.begin() + long(at) + 2);
       }},
      {"a marker out of order", [](std::vector<std::uint8_t>& b) { b[MarkerAt(b, 5) + 1] = 0xD0 + 2; }},
      {"a marker too many",
       [](std::vector<std::uint8_t>& b) {
         const std::size_t at = MarkerAt(b, 5);
         b.insert(b.begin() + long(at), {0xFF, std::uint8_t(0xD0 + 5)});
       }},
      {"cut off before the end", [](std::vector<std::uint8_t>& b) { b.erase(b.end() - 40, b.end()); }},
      {"no end marker", [](std::vector<std::uint8_t>& b) { b.erase(b.end() - 2, b.end()); }},
      {"another marker in the data",
       [](std::vector<std::uint8_t>& b) {
         const std::size_t at = MarkerAt(b, 7);
         b[at + 1] = 0xC4;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes);
    Write(dir.path() + "/bad.jpg", bytes);
    EXPECT_EQ(Opened(dir.path() + "/bad.jpg").bands, nullptr);
  }
}

TEST(JpegBands, DamagedDataInASegmentFailsItsBand) {
  TempDir dir;
  const Layout yuv420{"4:2:0", Colour::YCbCr, 2, 2};
  std::vector<std::uint8_t> bytes = Read(WriteJpeg(dir.path() + "/p.jpg", yuv420, 200, 300, 13));
  // Garbage over the middle of a segment far from the top (its markers stay).
  const std::size_t from = MarkerAt(bytes, 12) + 2, to = MarkerAt(bytes, 13);
  for (std::size_t p = from + 2; p + 2 < to; ++p) bytes[p] = std::uint8_t(p & 1 ? 0xFF : 0x00);
  Write(dir.path() + "/bad.jpg", bytes);
  Opened opened(dir.path() + "/bad.jpg");
  ASSERT_NE(opened.bands, nullptr);
  std::vector<COLORREF> pixels(std::size_t(opened.bands->width()) * opened.bands->bandRows());
  int failed = 0;
  for (int i = 0; i < opened.bands->bands(); ++i) failed += !opened.bands->Decode(i, pixels.data(), opened.bands->width());
  EXPECT_GE(failed, 1);
  EXPECT_FALSE(opened.bands->Decode(opened.bands->bands(), pixels.data(), opened.bands->width()));
}

// What the program's reader gives for `path` read in strips of `rows` on
// `threads` threads: the pixels (top bytes cleared), or the failure's words.
struct ReadOut {
  std::vector<COLORREF> pixels;
  std::string failure;
};

ReadOut ReadThrough(const std::string& path, int rows, int threads) {
  ReadOut out;
  tbb::task_arena(threads).execute([&] {
    auto opened = kit::OpenPictureRows(kit::ToUtf16(path).c_str());
    if (!opened || !opened.value()) {
      out.failure = opened ? "left to the whole load" : opened.error().detail;
      return;
    }
    kit::PictureRows& reader = *opened.value();
    const int width = reader.width(), height = reader.height();
    out.pixels.assign(std::size_t(width) * height, 0);
    for (int y = 0; y < height; y += rows)
      if (auto read = reader.Read(out.pixels.data() + std::size_t(y) * width, width, std::min(rows, height - y));
          !read) {
        out.failure = read.error().detail;
        out.pixels.clear();
        return;
      }
    for (COLORREF& p : out.pixels) p &= 0xFFFFFF;
  });
  return out;
}

TEST(JpegBands, TheReaderGivesTheOnePassPixelsHoweverTheRowsAreAskedFor) {
  TempDir dir;
  const Layout layouts[] = {{"4:2:0", Colour::YCbCr, 2, 2}, {"4:4:4", Colour::YCbCr, 1, 1}, {"grey", Colour::Grey, 1, 1}};
  for (const Layout& layout : layouts) {
    const int mcuWidth = layout.colour == Colour::Grey ? 8 : 8 * layout.h;
    const int width = 1001, height = 700, perRow = (width + mcuWidth - 1) / mcuWidth;
    const std::string path = WriteJpeg(dir.path() + "/p.jpg", layout, width, height, perRow);
    const int bandRows = Opened(path).bands->bandRows();
    const ReadOut onePass = ReadThrough(path, height, 1);
    ASSERT_EQ(onePass.failure, "");
    for (const int rows : {1, 7, bandRows - 1, bandRows, bandRows + 1, 3 * bandRows + 5, height}) {
      SCOPED_TRACE(std::string(layout.name) + ", strips of " + std::to_string(rows));
      const ReadOut banded = ReadThrough(path, rows, 8);
      ASSERT_EQ(banded.failure, "");
      EXPECT_TRUE(banded.pixels == onePass.pixels);
    }
  }
}

// The reader read a band at a time on `threads` threads while the workers
// are kept busy by other work, as a job's draw and encode keep them: the
// reader then reaches bands whose queued decode has not yet begun, decodes
// them itself, and reuses their slots for the bands further down while those
// queued decodes are still to run.
ReadOut ReadBesideBusyWorkers(const std::string& path, int rows, int threads) {
  ReadOut out;
  tbb::task_arena(threads).execute([&] {
    auto opened = kit::OpenPictureRows(kit::ToUtf16(path).c_str());
    if (!opened || !opened.value()) {
      out.failure = opened ? "left to the whole load" : opened.error().detail;
      return;
    }
    kit::PictureRows& reader = *opened.value();
    const int width = reader.width(), height = reader.height();
    out.pixels.assign(std::size_t(width) * height, 0);
    // Every worker taken before the first band, and one more task a strip.
    tbb::task_group busy;
    auto work = [&busy](int ms) { busy.run([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }); };
    for (int i = 0; i < threads; ++i) work(20);
    for (int y = 0; y < height; y += rows) {
      if (auto read = reader.Read(out.pixels.data() + std::size_t(y) * width, width, std::min(rows, height - y));
          !read) {
        out.failure = read.error().detail;
        break;
      }
      work(5);
    }
    busy.wait();
    for (COLORREF& p : out.pixels) p &= 0xFFFFFF;
  });
  return out;
}

TEST(JpegBands, EveryBandComesOutWhereItBelongsAtEveryWorkerCount) {
  TempDir dir;
  // A restart marker at every MCU row, as jpegtran -restart 1 leaves them,
  // and bands of a megapixel: eight of them, more than the ring holds.
  const Layout yuv420{"4:2:0", Colour::YCbCr, 2, 2};
  const int width = 2048, height = 4096;
  const std::string path = WriteJpeg(dir.path() + "/p.jpg", yuv420, width, height, width / 16);
  const int bandRows = Opened(path).bands->bandRows();
  ASSERT_GE(height / bandRows, 6);
  const ReadOut onePass = ReadThrough(path, height, 1);
  ASSERT_EQ(onePass.failure, "");
  for (const int threads : {2, 3, 4})
    for (const int rows : {bandRows, bandRows / 2})
      for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(std::to_string(threads) + " threads, strips of " + std::to_string(rows) + ", run " +
                     std::to_string(run));
        const ReadOut banded = ReadBesideBusyWorkers(path, rows, threads);
        ASSERT_EQ(banded.failure, "");
        std::size_t wrong = 0;
        for (std::size_t p = 0; p < banded.pixels.size(); ++p) wrong += banded.pixels[p] != onePass.pixels[p];
        ASSERT_EQ(wrong, 0u) << "pixels not the one-pass decode's";
      }
}

TEST(JpegBands, ADamagedBandGivesWhatTheOnePassDecodeGives) {
  TempDir dir;
  const Layout yuv420{"4:2:0", Colour::YCbCr, 2, 2};
  const std::vector<std::uint8_t> good = Read(WriteJpeg(dir.path() + "/good.jpg", yuv420, 600, 800, 38));
  struct Case {
    const char* name;
    int marker;  // the segment after this marker is damaged
    std::uint8_t fill;
  };
  // Garbage libjpeg gets past with a warning, and bytes it cannot decode at all, near the top, in the middle
  // and in the last segment.
  const Case cases[] = {{"zeros near the top", 2, 0x00}, {"zeros in the middle", 25, 0x00},
                        {"ones in the middle", 25, 0xAA}, {"zeros in the last segment", 48, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = good;
    const std::size_t from = MarkerAt(bytes, c.marker) + 2, to = MarkerAt(bytes, c.marker + 1);
    for (std::size_t p = from + 3; p + 3 < (to ? to : bytes.size() - 2); ++p) bytes[p] = c.fill;
    Write(dir.path() + "/bad.jpg", bytes);
    ASSERT_NE(Opened(dir.path() + "/bad.jpg").bands, nullptr);
    const ReadOut onePass = ReadThrough(dir.path() + "/bad.jpg", 800, 1);
    for (const int rows : {1, 64, 800}) {
      const ReadOut banded = ReadThrough(dir.path() + "/bad.jpg", rows, 8);
      EXPECT_EQ(banded.failure, onePass.failure);
      EXPECT_TRUE(banded.pixels == onePass.pixels) << "strips of " << rows;
    }
  }
}

}  // namespace
