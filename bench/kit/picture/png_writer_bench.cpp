// The PNG writer against gdk-pixbuf's PNG save (libpng, adaptive filters,
// zlib level 6) of the same 6000 x 4000 pixels, on a photo-like picture and on
// line art: time and file size. Policy/... runs every filter and both zlib
// strategies, the measurement behind the writer's filter choice; Strips/...
// the strip size.
//
//   build/bench/png_writer_bench --benchmark_filter='Save'     the headline
//   build/bench/png_writer_bench --benchmark_filter='Policy'   the filter table
#include <benchmark/benchmark.h>

#include "kit/kit.h"
#include "kit/picture/png_writer.h"
#include "kit/utf.h"
#include "support/photo.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <oneapi/tbb/info.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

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

}  // namespace

BENCHMARK_MAIN();
