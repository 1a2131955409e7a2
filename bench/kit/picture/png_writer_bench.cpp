// SPDX-License-Identifier: MIT
// The PNG writer against gdk-pixbuf's PNG save (libpng, adaptive filters,
// zlib level 6) of the same 6000 x 4000 pixels, on a photo-like picture and on
// line art: time and file size. Policy/... runs every filter and both zlib
// strategies, the measurement behind the writer's filter choice; Strips/...
// the strip size; Deflate/... zlib, libdeflate and ISA-L at their levels on
// the writer's filtered rows, the measurement behind keeping zlib.
//
//   build/bench/png_writer_bench --benchmark_filter='Save'     the headline
//   build/bench/png_writer_bench --benchmark_filter='Policy'   the filter table
//   build/bench/png_writer_bench --benchmark_filter='Deflate'  the deflate table
#include <benchmark/benchmark.h>

#include "kit/kit.h"
#include "kit/picture/png_writer.h"
#include "kit/utf.h"
#include "support/photo.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/info.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Gradients crossed with a fine pattern, through JPEG: a photo's worth of
// detail and of the coder's noise (the picture the picture benchmark loads).
IMAGE MakePhoto() {
  const std::string folder = MakeBenchFolder("textfx-png-bench");
  const std::string jpeg = folder + "/photo.jpg";
  WritePhoto(jpeg, kWidth, kHeight, 90);
  IMAGE image;
  if (auto loaded = kit::LoadPicture(&image, kit::ToUtf16(jpeg).c_str()); !loaded) {
    std::fprintf(stderr, "cannot load: %s\n", loaded.error().detail.c_str());
    std::exit(1);
  }
  unlink(jpeg.c_str());
  rmdir(folder.c_str());
  return image;
}

// Black strokes, boxes and dots on white with a few colours: drawings, text.
IMAGE MakeLineArt() {
  IMAGE image(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      COLORREF c = RGB(255, 255, 255);
      const int cx = x % 120, cy = y % 90;
      if ((cx >= 10 && cx < 14 && cy >= 10 && cy < 70) || (cy >= 40 && cy < 43 && cx >= 10 && cx < 50) ||
          ((cx - cy + 200) % 97 == 0 && cy > 15) || (cy == 80 && cx < 100))
        c = RGB(0, 0, 0);
      else if ((x / 300 + y / 200) % 5 == 0 && cx > 60 && cx < 110 && cy > 20 && cy < 60)
        c = (x / 300) % 2 ? RGB(220, 40, 40) : RGB(40, 90, 210);
      image.at(x, y) = c;
    }
  return image;
}

const IMAGE& Picture(int content) {
  static const IMAGE photo = MakePhoto();
  static const IMAGE lineArt = MakeLineArt();
  return content == 0 ? photo : lineArt;
}

GdkPixbuf* AsPixbuf(const IMAGE& image) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image.width(), image.height());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      guchar* p = rows + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 3;
      const COLORREF c = image.at(x, y);
      p[0] = guchar(c), p[1] = guchar(c >> 8), p[2] = guchar(c >> 16);
    }
  return pixbuf;
}

gboolean Count(const gchar*, gsize size, GError**, gpointer total) {
  *static_cast<std::size_t*>(total) += size;
  return TRUE;
}

std::size_t PixbufSave(GdkPixbuf* pixbuf) {
  std::size_t total = 0;
  gdk_pixbuf_save_to_callback(pixbuf, Count, &total, "png", nullptr, nullptr);
  return total;
}

// gdk-pixbuf's file size for each content, for the ratios.
std::size_t PixbufSize(int content) {
  static std::map<int, std::size_t> sizes;
  auto it = sizes.find(content);
  if (it != sizes.end()) return it->second;
  GdkPixbuf* pixbuf = AsPixbuf(Picture(content));
  const std::size_t size = PixbufSave(pixbuf);
  g_object_unref(pixbuf);
  return sizes[content] = size;
}

using Bytes = std::vector<std::uint8_t>;

class CollectingSink : public kit::picture::PngSink {
 public:
  bool Write(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  Bytes bytes;
};

class CountingSink : public kit::picture::PngSink {
 public:
  bool Write(const std::uint8_t*, std::size_t size) override {
    total += size;
    return true;
  }
  std::size_t total = 0;
};

const char* kContent[] = {"photo", "line art"};

// gdk-pixbuf's save of the pixels (already in its RGB form: not counted).
void BM_PixbufSave(benchmark::State& state) {
  const int content = int(state.range(0));
  GdkPixbuf* pixbuf = AsPixbuf(Picture(content));
  std::size_t size = 0;
  for (auto _ : state) size = PixbufSave(pixbuf);
  g_object_unref(pixbuf);
  state.counters["bytes"] = double(size);
  state.SetLabel(kContent[content]);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PixbufSave)->Name("Save/pixbuf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Write(benchmark::State& state, int content, const kit::picture::PngSettings& settings) {
  const IMAGE& image = Picture(content);
  const double reference = double(PixbufSize(content));
  std::size_t size = 0;
  for (auto _ : state) {
    CountingSink sink;
    if (!kit::picture::WritePng(sink, image.pixels(), image.width(), image.height(), settings))
      state.SkipWithError("write failed");
    size = sink.total;
  }
  state.counters["bytes"] = double(size);
  state.counters["size_vs_pixbuf"] = double(size) / reference;
  state.counters["threads"] = settings.threads > 0 ? settings.threads : tbb::info::default_concurrency();
  state.SetLabel(kContent[content]);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The writer as the program uses it: every core, the chosen policy.
void BM_WriterSave(benchmark::State& state) {
  kit::picture::PngSettings settings;
  settings.threads = int(state.range(1));
  Write(state, int(state.range(0)), settings);
}
BENCHMARK(BM_WriterSave)
    ->Name("Save/writer")
    ->ArgNames({"content", "threads"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Every filter with either strategy, on one thread: the work itself, which a
// busy machine does not blur (the threads' waiting would count as work).
void BM_Policy(benchmark::State& state) {
  kit::picture::PngSettings settings;
  settings.threads = 1;
  settings.filter = kit::picture::PngFilter(state.range(1));
  settings.strategy = state.range(2) ? Z_FILTERED : Z_DEFAULT_STRATEGY;
  Write(state, int(state.range(0)), settings);
}
BENCHMARK(BM_Policy)
    ->Name("Policy")
    ->ArgNames({"content", "filter", "zfiltered"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// zlib's level with the chosen filter and strategy, on every core: the time
// the program's save takes against the size it writes.
void BM_Level(benchmark::State& state) {
  kit::picture::PngSettings settings;
  settings.level = int(state.range(1));
  Write(state, int(state.range(0)), settings);
}
BENCHMARK(BM_Level)
    ->Name("Level")
    ->ArgNames({"content", "level"})
    ->ArgsProduct({{0, 1}, {4, 5, 6}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Rows per strip (0: the writer's own choice by bytes), with the chosen policy.
void BM_Strips(benchmark::State& state) {
  kit::picture::PngSettings settings;
  settings.stripRows = int(state.range(1));
  Write(state, int(state.range(0)), settings);
}
BENCHMARK(BM_Strips)
    ->Name("Strips")
    ->ArgNames({"content", "rows"})
    ->ArgsProduct({{0, 1}, {0, 16, 64, 128}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();


// The deflate libraries on the writer's own filtered rows, in the writer's
// strips, on every core: zlib (Z_FILTERED, each strip primed with the 32 KB
// before it, sync flush), libdeflate (whole-buffer, unprimed, with the walk
// to each strip's last block that joining the strips into one zlib stream
// takes) and ISA-L's igzip (primed, sync flush). Time and the file size the
// strips make against gdk-pixbuf's: the measurement behind the writer's
// choice of zlib (png_writer.h).
enum Deflater { kZlib, kLibdeflate, kIsal };

// The filtered rows of a picture: what the writer deflates.
const Bytes& FilteredRows(int content) {
  static std::map<int, Bytes> rows;
  auto it = rows.find(content);
  if (it != rows.end()) return it->second;
  const IMAGE& image = Picture(content);
  CollectingSink sink;
  kit::picture::WritePng(sink, image.pixels(), image.width(), image.height());
  Bytes idat;
  for (std::size_t at = 8; at + 12 <= sink.bytes.size();) {
    const std::uint8_t* p = &sink.bytes[at];
    const std::size_t length = std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3];
    if (std::memcmp(p + 4, "IDAT", 4) == 0) idat.insert(idat.end(), p + 8, p + 8 + length);
    at += 12 + length;
  }
  Bytes filtered((std::size_t(image.width()) * 3 + 1) * std::size_t(image.height()));
  uLongf size = filtered.size();
  if (uncompress(filtered.data(), &size, idat.data(), uLong(idat.size())) != Z_OK) std::abort();
  return rows[content] = std::move(filtered);
}

// The bit where the last block of a raw deflate stream begins, and the unused
// bits after its end code, found block by block with zlib's inflate(Z_BLOCK):
// what a join must change in every strip but the last.
long LastBlock(const std::uint8_t* data, std::size_t size, std::size_t raw, int* padding) {
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes out(raw + 65536);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  long last = (data[0] & 1) ? 0 : -1;
  for (;;) {
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int status = inflate(&z, Z_BLOCK);
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    if (z.data_type & 128) {
      const long bit = long(size - z.avail_in) * 8 - (z.data_type & 7);
      if (last >= 0 && bit > last) {
        *padding = z.data_type & 7;
        break;
      }
      if (bit < long(size) * 8 && (data[bit >> 3] >> (bit & 7) & 1)) last = bit;
    }
  }
  inflateEnd(&z);
  return last;
}

// One strip deflated: its compressed size.
std::size_t DeflateStrip(Deflater deflater, int level, const Bytes& rows, std::size_t first, std::size_t size,
                         bool last) {
  const std::uint8_t* in = rows.data() + first;
  const std::size_t dictionary = std::min<std::size_t>(first, 32768);
  Bytes out(size + size / 8 + 65536);
  switch (deflater) {
    case kZlib: {
      z_stream z{};
      deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_FILTERED);
      if (dictionary) deflateSetDictionary(&z, in - dictionary, uInt(dictionary));
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = uInt(size);
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
      const std::size_t used = out.size() - z.avail_out;
      deflateEnd(&z);
      return used;
    }
    case kLibdeflate: {
      libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
      std::size_t used = libdeflate_deflate_compress(compressor, in, size, out.data(), out.size());
      libdeflate_free_compressor(compressor);
      int padding = 0;
      if (!last && LastBlock(out.data(), used, size, &padding) >= 0) used += padding >= 3 ? 4 : 5;  // the empty stored block
      return used;
    }
    case kIsal: {
      static const std::uint32_t kLevelBuffers[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT,
                                                    ISAL_DEF_LVL2_DEFAULT, ISAL_DEF_LVL3_DEFAULT};
      Bytes levelBuffer(kLevelBuffers[level]);
      isal_zstream z;
      isal_deflate_init(&z);
      z.level = std::uint32_t(level);
      z.level_buf = levelBuffer.data();
      z.level_buf_size = std::uint32_t(levelBuffer.size());
      if (dictionary) isal_deflate_set_dict(&z, const_cast<std::uint8_t*>(in - dictionary), std::uint32_t(dictionary));
      z.next_in = const_cast<std::uint8_t*>(in);
      z.avail_in = std::uint32_t(size);
      z.next_out = out.data();
      z.avail_out = std::uint32_t(out.size());
      z.end_of_stream = last;
      z.flush = last ? NO_FLUSH : SYNC_FLUSH;
      isal_deflate(&z);
      return out.size() - z.avail_out;
    }
  }
  return 0;
}

void BM_Deflate(benchmark::State& state) {
  const int content = int(state.range(0));
  const auto deflater = Deflater(state.range(1));
  const int level = int(state.range(2));
  const Bytes& rows = FilteredRows(content);
  const std::size_t rowBytes = std::size_t(kWidth) * 3 + 1;
  const std::size_t strip = (kit::picture::kPngStripBytes + rowBytes - 1) / rowBytes * rowBytes;
  const std::size_t strips = (rows.size() + strip - 1) / strip;
  std::vector<std::size_t> sizes(strips);
  for (auto _ : state) {
    tbb::parallel_for(std::size_t(0), strips, [&](std::size_t s) {
      const std::size_t first = s * strip;
      sizes[s] = DeflateStrip(deflater, level, rows, first, std::min(strip, rows.size() - first), s + 1 == strips);
    });
  }
  std::size_t total = 0;
  for (std::size_t size : sizes) total += size + 12;  // and each IDAT's length, type and CRC
  static const char* kNames[] = {"zlib", "libdeflate", "isa-l"};
  state.counters["size_vs_pixbuf"] = double(total + 8 + 25 + 6 + 12) / double(PixbufSize(content));
  state.SetLabel(std::string(kContent[content]) + ", " + kNames[deflater] + " " + std::to_string(level));
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Deflate)
    ->Name("Deflate")
    ->ArgNames({"content", "library", "level"})
    ->ArgsProduct({{0, 1}, {kZlib}, {4, 5, 6}})
    ->ArgsProduct({{0, 1}, {kLibdeflate}, {1, 4, 6, 7, 9, 10, 11, 12}})
    ->ArgsProduct({{0, 1}, {kIsal}, {1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
