// SPDX-License-Identifier: MIT
// JPEG files without restart markers decoded band by band after a walk of
// their codes: every band's rows are the whole file's decode, for every
// sampling, table, quality, size and band height, however the walk is cut
// into chunks; the lead-in row copes with tables short of DC sizes; damaged
// and cut files read as the one-pass decode reads them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <oneapi/tbb/task_arena.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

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
  info.in_color_space = layout.colour == Colour::Grey   ? JCS_GRAYSCALE
                        : layout.colour == Colour::Cmyk ? JCS_CMYK
                                                        : JCS_RGB;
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

// A 4:2:0 photo written with `adjust` applied to the compressor first.
std::string WriteWith(const std::string& path, void (*adjust)(jpeg_compress_struct&)) {
  const int width = 300, height = 200;
  const std::vector<std::uint8_t> samples = Samples(width, height, 3);
  FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct info{};
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  adjust(info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(samples.data()) + std::size_t(info.next_scanline) * width * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
  return path;
}

TEST(JpegWalk, FilesTheWalkDoesNotTakeAreLeftToTheOnePassDecode) {
  TempDir dir;
  struct Case {
    const char* name;
    void (*adjust)(jpeg_compress_struct&);
  };
  // One scan a component, in the frame's order or not.
  static const jpeg_scan_info kScans[] = {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
  const Case cases[] = {
      {"progressive", [](jpeg_compress_struct& info) { jpeg_simple_progression(&info); }},
      {"arithmetic-coded", [](jpeg_compress_struct& info) { info.arith_code = TRUE; }},
      {"restart markers", [](jpeg_compress_struct& info) { info.restart_in_rows = 1; }},
      {"a scan a component",
       [](jpeg_compress_struct& info) {
         info.scan_info = kScans;
         info.num_scans = 3;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteWith(dir / "p.jpg", c.adjust);
    EXPECT_EQ(Opened(path, {nullptr, 0}).bands, nullptr);
  }
  // 12-bit samples: the frame's precision says so (the data is not looked at).
  fixtures::Bytes bytes = fixtures::ReadFile(WriteWith(dir / "p.jpg", [](jpeg_compress_struct&) {}));
  ASSERT_NE(Opened(dir / "p.jpg", {nullptr, 0}).bands, nullptr);
  const std::size_t frame = bytes.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  bytes[frame + 4] = 12;
  ASSERT_TRUE(fixtures::WriteFile(dir / "p12.jpg", bytes));
  EXPECT_EQ(Opened(dir / "p12.jpg", {nullptr, 0}).bands, nullptr);
}

// A grey picture written from its coefficients with tables made for them:
// DC differences of 0, 17 and 20 only, so that the DC table has the sizes 0
// and 5 alone while some predictors at the rows' starts (3, -3) are of
// another size; AC coefficients of sizes 1 to 3.
std::string WriteShortOfSizes(const std::string& path, int width, int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct info{};
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  info.optimize_coding = TRUE;
  const JDIMENSION blocksWide = JDIMENSION((width + 7) / 8), blocksHigh = JDIMENSION((height + 7) / 8);
  jvirt_barray_ptr arrays[1] = {info.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, FALSE,
                                                              blocksWide, blocksHigh, 1)};
  jpeg_write_coefficients(&info, arrays);
  std::mt19937 random(5);
  const int steps[] = {20, -17, 0, -20, 17, 0};
  int dc = 0, n = 0;
  for (JDIMENSION y = 0; y < blocksHigh; ++y) {
    JBLOCKARRAY row = info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), arrays[0], y, 1, TRUE);
    for (JDIMENSION x = 0; x < blocksWide; ++x) {
      JCOEF* block = row[0][x];
      std::fill(block, block + DCTSIZE2, JCOEF(0));
      dc += steps[n++ % 6];
      block[0] = JCOEF(dc);
      for (int k = 1; k < 12; ++k) block[k] = JCOEF(int(random() % 15) - 7);
    }
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
  return path;
}

TEST(JpegWalk, TheLeadInRowReachesPredictorsOfSizesTheTableLacks) {
  TempDir dir;
  // Rows of 8, 9 and 10 blocks: the predictors at the rows' starts go through all the values.
  for (const int width : {64, 72, 80}) {
    SCOPED_TRACE(width);
    const std::string path = WriteShortOfSizes(dir / "short.jpg", width, 400);
    const kit::picture::JpegReadAt read = [&](std::uint64_t at, void* buffer, std::size_t size) -> std::ptrdiff_t {
      FILE* file = std::fopen(path.c_str(), "rb");
      std::fseek(file, long(at), SEEK_SET);
      const std::size_t n = std::fread(buffer, 1, size, file);
      std::fclose(file);
      return std::ptrdiff_t(n);
    };
    const auto scan = kit::picture::JpegScan::Parse(read, fixtures::ReadFile(path).size());
    ASSERT_NE(scan, nullptr);
    const kit::picture::JpegHuffman& dc = scan->dcTables[std::size_t(scan->dc[0])];
    ASSERT_TRUE(dc.length[0] && dc.length[5]);
    // Some row starts at a predictor whose size the table has not.
    const kit::picture::JpegWalk walk = kit::picture::WalkJpeg(*scan, read, kit::picture::PlanJpegWalk(*scan));
    ASSERT_EQ(int(walk.rows.size()), scan->mcuRows + 1);
    int lacking = 0;
    for (const kit::picture::JpegRowStart& start : walk.rows) {
      int size = 0;
      for (int m = start.dc[0] < 0 ? -start.dc[0] : start.dc[0]; m; m >>= 1) ++size;
      lacking += !dc.length[std::size_t(size)];
    }
    EXPECT_GT(lacking, 5);
    int w = 0, h = 0;
    const std::vector<COLORREF> whole = WholeDecode(path, &w, &h);
    for (const int bandMcuRows : {1, 3, 7}) {
      Opened opened(path, {nullptr, bandMcuRows});
      ASSERT_NE(opened.bands, nullptr);
      EXPECT_EQ(CompareBands(*opened.bands, whole), "") << bandMcuRows;
    }
  }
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
        out.pixels.resize(std::size_t(y) * width);
        break;
      }
    for (COLORREF& p : out.pixels) p &= 0xFFFFFF;
  });
  return out;
}

TEST(JpegWalk, TheReaderGivesTheOnePassPixelsAtEveryWorkerCountHoweverTheRowsAreAskedFor) {
  TempDir dir;
  // Bands of a megapixel: eight of them, more than the reader decodes ahead.
  const std::string path = WriteJpeg(dir / "p.jpg", {"4:2:0", Colour::YCbCr, 2, 2}, 1024, 8192, 85, false);
  const int bandRows = Opened(path, {nullptr, 0}).bands->bandRows();
  ASSERT_GE(8192 / bandRows, 6);
  const ReadOut onePass = ReadThrough(path, 8192, 1);
  ASSERT_EQ(onePass.failure, "");
  for (const int threads : {4, 8, 16})
    for (const int rows : {bandRows, bandRows / 2, 1000, 8192}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, strips of " + std::to_string(rows));
      const ReadOut banded = ReadThrough(path, rows, threads);
      ASSERT_EQ(banded.failure, "");
      EXPECT_TRUE(banded.pixels == onePass.pixels);
    }
}

// Every band the walk gives for the file at `path`, however the walk is cut
// into chunks, is the one-pass decode's rows; those it cannot tell fail.
void ExpectBandsOfTheOnePassDecode(const std::string& path) {
  const ReadOut whole = ReadThrough(path, 1, 1);
  for (const JpegWalkPlan* plan : {static_cast<const JpegWalkPlan*>(nullptr), &kSmallChunks}) {
    Opened opened(path, {plan, 3});
    ASSERT_NE(opened.bands, nullptr);
    const JpegWalkBands& bands = *opened.bands;
    std::vector<COLORREF> pixels(std::size_t(bands.width()) * bands.bandRows());
    for (int b = 0; b < bands.bands(); ++b) {
      if (!bands.Decode(b, pixels.data(), bands.width())) continue;
      const std::size_t from = std::size_t(b) * pixels.size();
      const std::size_t count = std::min(pixels.size(), std::size_t(bands.width()) * bands.height() - from);
      ASSERT_LE(from + count, whole.pixels.size()) << "band " << b << " decoded past the one-pass decode's end";
      for (std::size_t p = 0; p < count; ++p)
        ASSERT_EQ(pixels[p] & 0xFFFFFF, whole.pixels[from + p]) << "band " << b << " pixel " << p;
    }
  }
}

TEST(JpegWalk, DamagedAndCutFilesReadAsTheOnePassDecodeReadsThem) {
  TempDir dir;
  const Layout layouts[] = {{"4:2:0", Colour::YCbCr, 2, 2}, {"4:4:4", Colour::YCbCr, 1, 1}};
  for (const Layout& layout : layouts) {
    const fixtures::Bytes good = fixtures::ReadFile(WriteJpeg(dir / "good.jpg", layout, 1500, 1800, 85, false));
    const std::size_t size = good.size();
    struct Case {
      const char* name;
      std::size_t at;  // where the damage begins
      std::function<void(fixtures::Bytes&, std::size_t)> damage;
    };
    const Case cases[] = {
        {"as it is", 0, [](fixtures::Bytes&, std::size_t) {}},
        {"cut off in the first band", size / 10, [](fixtures::Bytes& b, std::size_t at) { b.resize(at); }},
        {"cut off in the middle", size / 2, [](fixtures::Bytes& b, std::size_t at) { b.resize(at); }},
        {"cut off in the last band", size - 300, [](fixtures::Bytes& b, std::size_t at) { b.resize(at); }},
        {"no end marker", size - 2, [](fixtures::Bytes& b, std::size_t at) { b.resize(at); }},
        {"zeros in the middle", size / 2,
         [](fixtures::Bytes& b, std::size_t at) {
           std::fill(b.begin() + long(at), b.begin() + long(at) + 3000, '\0');
         }},
        {"ones in the middle", size / 2,
         [](fixtures::Bytes& b, std::size_t at) {
           std::fill(b.begin() + long(at), b.begin() + long(at) + 3000, '\xAA');
         }},
        {"a byte changed", size / 3,
         [](fixtures::Bytes& b, std::size_t at) { b[at] = char(b[at] == 0x55 ? 0x56 : 0x55); }},
        {"the end marker early", size / 2,
         [](fixtures::Bytes& b, std::size_t at) { b.replace(at, 2, std::string("\xFF\xD9", 2)); }},
        {"a restart marker in the data", size / 2,
         [](fixtures::Bytes& b, std::size_t at) { b.insert(at, std::string("\xFF\xD3", 2)); }},
        {"another marker in the data", size * 3 / 4,
         [](fixtures::Bytes& b, std::size_t at) { b.insert(at, std::string("\xFF\xFE\x00\x04zz", 6)); }},
        {"bytes after the end marker", size, [](fixtures::Bytes& b, std::size_t) { b += "trailing"; }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(layout.name) + ", " + c.name);
      fixtures::Bytes bytes = good;
      // A marker put in the data is not to follow a 0xFF.
      std::size_t at = c.at;
      while (at > 0 && at < bytes.size() && std::uint8_t(bytes[at - 1]) == 0xFF) ++at;
      c.damage(bytes, at);
      ASSERT_TRUE(fixtures::WriteFile(dir / "bad.jpg", bytes));
      ExpectBandsOfTheOnePassDecode(dir / "bad.jpg");
      for (const int rows : {1, 100, 1800}) {
        const ReadOut onePass = ReadThrough(dir / "bad.jpg", rows, 1);
        const ReadOut banded = ReadThrough(dir / "bad.jpg", rows, 8);
        EXPECT_EQ(banded.failure, onePass.failure) << "strips of " << rows;
        EXPECT_TRUE(banded.pixels == onePass.pixels) << "strips of " << rows;
      }
    }
  }
}
// Damage of every kind at random places, a few hundred times: bytes
// changed, cut off, a marker put in, bytes taken out.
TEST(JpegWalk, RandomDamageGivesTheOnePassDecodesRowsOrNone) {
  TempDir dir;
  const Layout layouts[] = {{"4:2:0", Colour::YCbCr, 2, 2}, {"4:4:4", Colour::YCbCr, 1, 1}, {"grey", Colour::Grey, 1, 1}};
  std::mt19937 random(29);
  for (const Layout& layout : layouts) {
    const fixtures::Bytes good = fixtures::ReadFile(WriteJpeg(dir / "good.jpg", layout, 203, 260, 80, true));
    const std::size_t head = good.find("\xFF\xDA") + 14;  // past the scan's header
    for (int round = 0; round < 100; ++round) {
      fixtures::Bytes bytes = good;
      const std::size_t at = head + random() % (bytes.size() - head - 2);
      switch (round % 4) {
        case 0:
          for (int n = 1 + int(random() % 3); n-- > 0;) bytes[head + random() % (bytes.size() - head - 2)] = char(random());
          break;
        case 1:
          bytes.resize(at);
          break;
        case 2:
          bytes.insert(at, std::string{'\xFF', char(0xC0 + random() % 0x3F)});
          break;
        case 3:
          bytes.erase(at, 1 + random() % 40);
          break;
      }
      SCOPED_TRACE(std::string(layout.name) + ", round " + std::to_string(round));
      ASSERT_TRUE(fixtures::WriteFile(dir / "bad.jpg", bytes));
      ExpectBandsOfTheOnePassDecode(dir / "bad.jpg");
      if (HasFailure()) return;
    }
  }
}

}  // namespace
