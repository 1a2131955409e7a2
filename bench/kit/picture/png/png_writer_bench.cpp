// SPDX-License-Identifier: MIT
// The PNG writer against gdk-pixbuf's PNG save (libpng, adaptive filters,
// zlib level 6) of the same 6000 x 4000 pixels, on a photo-like picture and on
// line art: time and file size (Save/...). Policy/... runs every filter on one
// thread, Level/... libdeflate's level with and without the deeper levels for
// strips that deflate far smaller, Strips/... the strip size. JobDeflate/...
// runs the deflaters on the picture job's own rows: the measurement behind
// the writer's deflate (png_writer.h); Walk/... times the join's walk alone.
//
//   build/bench/png_writer_bench --benchmark_filter='Save'        the headline
//   build/bench/png_writer_bench --benchmark_filter='Policy'      the filters
//   build/bench/png_writer_bench --benchmark_filter='JobDeflate' --benchmark_repetitions=3
//       --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true
//                                                                the deflate table
//
// The deflate table, from one such run pinned to one core of a shared
// machine (load about 25), medians of 3: filtered megabytes a second on one
// core, and the file's size against the zlib writer's (zlib 6, Z_FILTERED,
// strips primed with the 32 KB before them and sync flushed, which the
// program wrote before) and against gdk-pixbuf's save of the same pixels.
//
//                          photo job 24 MP     photo job 96 MP     line-art job        flat drawing
//                          MB/s  zlib  pixbuf  MB/s  zlib  pixbuf  MB/s  zlib  pixbuf  MB/s  zlib  pixbuf
//   zlib 6 Z_FILTERED        68 1      0.998     72 1      0.998    428 1      1.007    419 1      1.018
//   zlib 6                   71 0.999  0.997     72 0.921  0.919    430 1.000  1.007    427 0.996  1.014
//   zlib 2                  181 1.062  1.060    221 0.975  0.972   1034 2.504  2.521   1019 2.536  2.583
//   libdeflate 4, unjoined  228 0.998  0.996    271 0.917  0.915    952 1.915  1.927    978 1.973  2.010
//   libdeflate 4            144 0.998  0.996    175 0.917  0.915    508 1.916  1.929    482 1.975  2.011
//   libdeflate 5            141 0.985  0.983    160 0.907  0.905    489 1.868  1.880    468 1.918  1.953
//   libdeflate 6            126 0.980  0.978    134 0.903  0.901    469 1.449  1.459    459 1.440  1.467
//   libdeflate 6, unjoined  173 0.980  0.978    177 0.903  0.901    805 1.448  1.457    798 1.439  1.465
//   libdeflate 7             95 0.976  0.975    110 0.899  0.897    428 0.980  0.987    415 1.063  1.082
//   libdeflate 8             46 0.969  0.967     56 0.894  0.892    301 0.837  0.842    319 0.975  0.993
//   libdeflate 9             27 0.967  0.965     36 0.890  0.888    270 0.766  0.771    260 0.974  0.992
//   ISA-L igzip 1          1020 1.067  1.065   1137 1.088  1.085   5498 4.274  4.303   5946 3.830  3.900
//   the writer: 4, own walk 192 0.998  0.996    220 0.917  0.915    871 1.916  1.929    848 1.975  2.011
//   ... and deeper (7, 9)   188 0.998  0.996    216 0.917  0.915    248 0.767  0.772    243 0.974  0.992
//   ... at 5 and deeper     172 0.985  0.983    193 0.907  0.905    238 0.767  0.772    240 0.974  0.992
//
// libdeflate's rows are joined with zlib's inflate(Z_BLOCK) walk, unless
// unjoined (not a valid stream: the deflate's own time; level 4's row but for
// its first column from a second run). The writer's own walk, which makes no
// output, takes 0.4x zlib's time on the photo job and a twentieth on the
// drawings (Walk/...: 1.13 and 1.49 GB/s of rows on the photo job at 24 and
// 96 MP against 0.47 and 0.57); the join adds about a fifth to libdeflate 4's
// time on the photo job.
//
// Only libdeflate at 4 and deeper is no larger than gdk-pixbuf's file on the
// photo job and near the speed that hides behind the decode (about 250 MB/s
// a core), but its low levels lose badly on the rows of drawings, whose long
// zero runs defeat a shallow search; there the deep levels are both small and
// cheap (their work follows the output), so a strip deflated at 4 to under a
// 16th goes again at 7, under a 64th at 9. ISA-L is the fastest by far but 6
// to 9 % larger on the photo and several times larger on drawings; it also
// leaves the vector registers' upper halves dirty (see the vzeroupper below).
//
// The filter was chosen with the zlib writer, at level 6 with strips of about
// 512 KB, on the photo-like picture and line art below against gdk-pixbuf's
// save: file size and time on one thread, both as ratios to gdk-pixbuf's:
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
// Only adaptive stays within 2 % of gdk-pixbuf's size on both (paeth misses
// on line art), and costs no more than paeth.
#include <benchmark/benchmark.h>

#include "kit/kit.h"
#include "kit/picture/png/png_deflate.h"
#include "kit/picture/png/whole_png.h"
#include "effects/picture_stream.h"
#include "kit/utf.h"
#include "support/photo.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/info.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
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

// Every filter, on one thread: the work itself, which a busy machine does not
// blur (the threads' waiting would count as work).
void BM_Policy(benchmark::State& state) {
  kit::picture::PngSettings settings;
  settings.threads = 1;
  settings.filter = kit::picture::PngFilter(state.range(1));
  Write(state, int(state.range(0)), settings);
}
BENCHMARK(BM_Policy)
    ->Name("Policy")
    ->ArgNames({"content", "filter"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMillisecond);

// libdeflate's level for every strip, with and without the deeper levels for
// the strips that deflate far smaller, on every core.
void BM_Level(benchmark::State& state) {
  kit::picture::PngSettings settings;
  settings.level = int(state.range(1));
  settings.followContent = state.range(2) != 0;
  Write(state, int(state.range(0)), settings);
}
BENCHMARK(BM_Level)
    ->Name("Level")
    ->ArgNames({"content", "level", "follow"})
    ->ArgsProduct({{0, 1}, {4, 5, 6}, {0, 1}})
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


// The deflaters on what the picture job writes: the filtered rows of the
// program's own PNG (its IDAT inflated) for the text "Hello" without
// wrapping over a photo JPEG at 24 and 96 MP (the picture job's photos,
// support/job_photo.sh), over line art and over a flat drawing at 24 MP, cut
// into the writer's strips. One thread: the speed per core (filtered bytes a
// second), and the size the strips make as IDAT chunks, against the file the
// zlib writer wrote (zlib 6, Z_FILTERED, each strip primed with the 32 KB
// before it, sync flush) and against gdk-pixbuf's save of the same pixels.
//
//   build/bench/png_writer_bench --benchmark_filter=JobDeflate
//       --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
enum JobContent { kPhoto24, kPhoto96, kLineArtJob, kFlatJob };
const char* kJobNames[] = {"photo job 24 MP", "photo job 96 MP", "line-art job", "flat drawing"};

// A drawing of flat colours: boxes, bars and discs of a few colours on a pale
// ground, as a diagram or a cartoon is.
IMAGE MakeFlatDrawing() {
  static const COLORREF kColours[] = {RGB(230, 57, 70), RGB(29, 53, 87), RGB(69, 123, 157), RGB(168, 218, 220),
                                      RGB(255, 183, 3), RGB(40, 40, 40)};
  IMAGE image(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      COLORREF c = RGB(241, 250, 238);
      const int bx = x / 500, by = y / 400, cx = x % 500, cy = y % 400;
      const int dx = cx - 250, dy = cy - 200;
      if ((bx + by) % 3 == 0 && cx > 40 && cx < 460 && cy > 40 && cy < 360) c = kColours[(bx * 7 + by) % 6];
      if ((bx + 2 * by) % 4 == 1 && dx * dx + dy * dy < 150 * 150) c = kColours[(bx + by * 5) % 6];
      if (cy > 370 && cy < 385 && cx < 300 + 20 * bx) c = kColours[5];
      image.at(x, y) = c;
    }
  return image;
}

// The picture job's photo of this size, made once into the bench data folder.
std::string JobPhoto(int width, int height) {
  const std::string command = "bash '" TEXTFX_SOURCE_DIR "/bench/support/job_photo.sh' '" TEXTFX_BUILD_DIR "' " +
                              std::to_string(width) + " " + std::to_string(height);
  FILE* pipe = popen(command.c_str(), "r");
  char line[4096] = {};
  const bool read = pipe && std::fgets(line, sizeof line, pipe);
  if (!pipe || pclose(pipe) != 0 || !read) {
    std::fprintf(stderr, "cannot make the photo: %s\n", command.c_str());
    std::exit(1);
  }
  std::string path(line);
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

Bytes ReadFile(const std::string& path) {
  Bytes bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  std::uint8_t buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

// The IDAT data of a PNG, joined.
Bytes IdatOf(const Bytes& png) {
  Bytes idat;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint8_t* p = &png[at];
    const std::size_t length = std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3];
    if (std::memcmp(p + 4, "IDAT", 4) == 0) idat.insert(idat.end(), p + 8, p + 8 + length);
    at += 12 + length;
  }
  return idat;
}

struct JobRows {
  int width = 0, height = 0;
  Bytes filtered;          // the job's rows as its PNG holds them, filter bytes included
  std::size_t pixbuf = 0;  // gdk-pixbuf's PNG of the same pixels
};

// The picture job run on `picture` into a PNG, and that PNG's rows.
JobRows RunJob(const std::string& picture) {
  const std::string output = MakeBenchFolder("textfx-job-rows") + "/job.png";
  if (auto done = RenderPictureTextFile(kit::ToUtf16(picture).c_str(), u"Hello", false, kit::ToUtf16(output).c_str());
      !done) {
    std::fprintf(stderr, "the picture job failed on %s: %s\n", picture.c_str(), done.error().detail.c_str());
    std::exit(1);
  }
  JobRows rows;
  const Bytes png = ReadFile(output);
  rows.width = int(png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19]);
  rows.height = int(png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23]);
  rows.filtered.resize((std::size_t(rows.width) * 3 + 1) * std::size_t(rows.height));
  const Bytes idat = IdatOf(png);
  uLongf size = rows.filtered.size();
  if (uncompress(rows.filtered.data(), &size, idat.data(), uLong(idat.size())) != Z_OK || size != rows.filtered.size())
    std::abort();
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(output.c_str(), &error);
  if (!pixbuf) std::abort();
  rows.pixbuf = PixbufSave(pixbuf);
  g_object_unref(pixbuf);
  unlink(output.c_str());
  rmdir(output.substr(0, output.rfind('/')).c_str());
  return rows;
}

// A drawing saved as PNG for the job to read.
std::string SavedDrawing(const IMAGE& image, const char* name) {
  const std::string path = MakeBenchFolder(name) + "/drawing.png";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !kit::picture::WritePng(fd, image.pixels(), image.width(), image.height())) std::abort();
  close(fd);
  return path;
}

const JobRows& Job(int content) {
  static std::map<int, JobRows> jobs;
  auto it = jobs.find(content);
  if (it != jobs.end()) return it->second;
  JobRows rows;
  if (content == kPhoto24 || content == kPhoto96) {
    rows = RunJob(content == kPhoto24 ? JobPhoto(6000, 4000) : JobPhoto(12000, 8000));
  } else {
    const std::string drawing = content == kLineArtJob ? SavedDrawing(MakeLineArt(), "textfx-line-art")
                                                       : SavedDrawing(MakeFlatDrawing(), "textfx-flat");
    rows = RunJob(drawing);
    unlink(drawing.c_str());
    rmdir(drawing.substr(0, drawing.rfind('/')).c_str());
  }
  return jobs[content] = std::move(rows);
}

// The bit where the last block of a raw deflate stream begins, and the unused
// bits after its end code, found block by block with zlib's inflate(Z_BLOCK):
// what a join must change in every strip but the last.
long LastBlock(z_stream& z, Bytes& out, const std::uint8_t* data, std::size_t size, int* padding) {
  inflateReset(&z);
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
  return last;
}

// The candidates: zlib primed with the 32 KB before the strip and sync
// flushed; libdeflate whole with zlib's inflate(Z_BLOCK) walk to the final
// block (as zlib's gzjoin does), or without any walk (strips that could not
// be joined: the deflate's own time); ISA-L primed and sync flushed; and the
// writer's own deflate (png_deflate.h: its own walk; with `level` + 100 the
// deeper levels for strips that deflate far smaller).
enum Deflater { kZlibFiltered, kZlibDefault, kLibdeflate, kLibdeflateUnjoined, kIsal, kWriter };
const char* kDeflaterNames[] = {"zlib Z_FILTERED", "zlib",        "libdeflate, zlib's walk",
                                "libdeflate unjoined", "ISA-L igzip", "the writer's libdeflate"};

// One deflater's state, kept from strip to strip as the writer's coders keep theirs.
class StripDeflate {
 public:
  StripDeflate(Deflater deflater, int level) : deflater_(deflater), level_(level) {
    switch (deflater) {
      case kZlibFiltered:
      case kZlibDefault:
        deflateInit2(&z_, level, Z_DEFLATED, -15, 8, deflater == kZlibFiltered ? Z_FILTERED : Z_DEFAULT_STRATEGY);
        break;
      case kLibdeflate:
      case kLibdeflateUnjoined:
        compressor_ = libdeflate_alloc_compressor(level);
        inflateInit2(&walk_, -15);
        break;
      case kIsal: {
        static const std::uint32_t kLevelBuffers[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT,
                                                      ISAL_DEF_LVL2_DEFAULT, ISAL_DEF_LVL3_DEFAULT};
        levelBuffer_.resize(kLevelBuffers[level]);
        break;
      }
      case kWriter:
        writer_.emplace(level % 100, level >= 100);
        break;
    }
  }
  ~StripDeflate() {
    if (deflater_ == kZlibFiltered || deflater_ == kZlibDefault) deflateEnd(&z_);
    if (compressor_) {
      libdeflate_free_compressor(compressor_);
      inflateEnd(&walk_);
    }
  }

  // The strip at `first` deflated as the writer would join it: its size.
  std::size_t Deflate(const Bytes& rows, std::size_t first, std::size_t size, bool last) {
    const std::uint8_t* in = rows.data() + first;
    const std::size_t dictionary = std::min<std::size_t>(first, 32768);
    if (out_.size() < size + size / 8 + 65536) out_.resize(size + size / 8 + 65536);
    switch (deflater_) {
      case kZlibFiltered:
      case kZlibDefault: {
        deflateReset(&z_);
        if (dictionary) deflateSetDictionary(&z_, in - dictionary, uInt(dictionary));
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = uInt(size);
        z_.next_out = out_.data();
        z_.avail_out = uInt(out_.size());
        deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
        return out_.size() - z_.avail_out;
      }
      case kLibdeflate:
      case kLibdeflateUnjoined: {
        std::size_t used = libdeflate_deflate_compress(compressor_, in, size, out_.data(), out_.size());
        if (!last && deflater_ == kLibdeflate) {
          if (walkOut_.size() < size + 65536) walkOut_.resize(size + 65536);
          int padding = 0;
          if (LastBlock(walk_, walkOut_, out_.data(), used, &padding) < 0) std::abort();
          used += padding >= 3 ? 4 : 5;  // the empty stored block
        }
        return used;
      }
      case kIsal: {
        isal_zstream z;
        isal_deflate_init(&z);
        z.level = std::uint32_t(level_);
        z.level_buf = levelBuffer_.data();
        z.level_buf_size = std::uint32_t(levelBuffer_.size());
        if (dictionary) isal_deflate_set_dict(&z, const_cast<std::uint8_t*>(in - dictionary), std::uint32_t(dictionary));
        z.next_in = const_cast<std::uint8_t*>(in);
        z.avail_in = std::uint32_t(size);
        z.next_out = out_.data();
        z.avail_out = std::uint32_t(out_.size());
        z.end_of_stream = last;
        z.flush = last ? NO_FLUSH : SYNC_FLUSH;
        isal_deflate(&z);
        // igzip leaves the vector registers' upper halves dirty, which makes
        // the SSE code after it (the filter) several times as slow.
        if (__builtin_cpu_supports("avx")) __asm__ volatile("vzeroupper");
        return out_.size() - z.avail_out;
      }
      case kWriter:
        joined_.Resize(0);
        if (!writer_->Deflate(in, size, last, &joined_)) std::abort();
        return joined_.size();
    }
    return 0;
  }

 private:
  Deflater deflater_;
  int level_;
  z_stream z_{};
  z_stream walk_{};
  libdeflate_compressor* compressor_ = nullptr;
  Bytes levelBuffer_, out_, walkOut_;
  std::optional<kit::picture::StripDeflater> writer_;
  kit::picture::RawBuffer<std::uint8_t> joined_;
};

// The writer's strips of a job's rows: their byte offsets, the end last.
std::vector<std::size_t> StripStarts(const JobRows& job) {
  const std::size_t rowBytes = std::size_t(job.width) * 3 + 1;
  const std::size_t rows = (kit::picture::kPngStripBytes + rowBytes - 1) / rowBytes;
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < job.filtered.size(); at += rows * rowBytes) starts.push_back(at);
  starts.push_back(job.filtered.size());
  return starts;
}

// The file's size with the strips' data as its IDAT chunks.
std::size_t FileSize(const std::vector<std::size_t>& sizes) {
  std::size_t total = 8 + 25 + 2 + 4 + 12;  // signature, IHDR, zlib header, Adler-32, IEND
  for (std::size_t size : sizes) total += size + 12;
  return total;
}

// The zlib writer's file for a job: the reference the sizes are given against.
std::size_t ZlibFile(int content) {
  static std::map<int, std::size_t> sizes;
  auto it = sizes.find(content);
  if (it != sizes.end()) return it->second;
  const JobRows& job = Job(content);
  const std::vector<std::size_t> starts = StripStarts(job);
  StripDeflate zlib(kZlibFiltered, 6);
  std::vector<std::size_t> strips;
  for (std::size_t s = 0; s + 1 < starts.size(); ++s)
    strips.push_back(zlib.Deflate(job.filtered, starts[s], starts[s + 1] - starts[s], s + 2 == starts.size()));
  return sizes[content] = FileSize(strips);
}

void BM_JobDeflate(benchmark::State& state) {
  const int content = int(state.range(0));
  const auto deflater = Deflater(state.range(1));
  const int level = int(state.range(2));
  const JobRows& job = Job(content);
  const std::size_t reference = ZlibFile(content);
  const std::vector<std::size_t> starts = StripStarts(job);
  StripDeflate deflate(deflater, level);
  std::vector<std::size_t> sizes(starts.size() - 1);
  for (auto _ : state)
    for (std::size_t s = 0; s + 1 < starts.size(); ++s)
      sizes[s] = deflate.Deflate(job.filtered, starts[s], starts[s + 1] - starts[s], s + 2 == starts.size());
  const std::size_t file = FileSize(sizes);
  state.counters["vs_zlib_file"] = double(file) / double(reference);
  state.counters["vs_pixbuf"] = double(file) / double(job.pixbuf);
  state.SetLabel(std::string(kJobNames[content]) + ", " + kDeflaterNames[deflater] + " " + std::to_string(level));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(job.filtered.size()));
}
BENCHMARK(BM_JobDeflate)
    ->Name("JobDeflate")
    ->ArgNames({"content", "deflater", "level"})
    ->ArgsProduct({{kPhoto24, kPhoto96, kLineArtJob, kFlatJob}, {kZlibFiltered}, {6}})
    ->ArgsProduct({{kPhoto24, kPhoto96, kLineArtJob, kFlatJob}, {kZlibDefault}, {2, 6}})
    ->ArgsProduct({{kPhoto24, kPhoto96, kLineArtJob, kFlatJob}, {kLibdeflate}, {4, 5, 6, 7, 8, 9}})
    ->ArgsProduct({{kPhoto24, kPhoto96, kLineArtJob, kFlatJob}, {kLibdeflateUnjoined}, {4, 6}})
    ->ArgsProduct({{kPhoto24, kPhoto96, kLineArtJob, kFlatJob}, {kIsal}, {1}})
    ->ArgsProduct({{kPhoto24, kPhoto96, kLineArtJob, kFlatJob}, {kWriter}, {4, 104, 105}})
    ->Unit(benchmark::kMillisecond);

// The writer's walk alone, over libdeflate 4's strips of a job's rows:
// filtered bytes a second (the rows the strips hold), against zlib's
// inflate(Z_BLOCK) walk on the same strips.
void BM_Walk(benchmark::State& state) {
  const int content = int(state.range(0));
  const bool zlib = state.range(1) != 0;
  const JobRows& job = Job(content);
  const std::vector<std::size_t> starts = StripStarts(job);
  std::vector<Bytes> strips;
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(4);
  for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
    Bytes out(libdeflate_deflate_compress_bound(compressor, starts[s + 1] - starts[s]));
    out.resize(libdeflate_deflate_compress(compressor, job.filtered.data() + starts[s], starts[s + 1] - starts[s],
                                           out.data(), out.size()));
    strips.push_back(std::move(out));
  }
  libdeflate_free_compressor(compressor);
  kit::picture::FinalBlockFinder finder;
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes scratch(kit::picture::kPngStripBytes * 2 + 65536);
  for (auto _ : state)
    for (const Bytes& strip : strips) {
      kit::picture::FinalBlock found;
      int padding = 0;
      const bool walked = zlib ? LastBlock(z, scratch, strip.data(), strip.size(), &padding) >= 0
                               : finder.Find(strip.data(), strip.size(), &found);
      if (!walked) std::abort();
    }
  inflateEnd(&z);
  state.SetLabel(std::string(kJobNames[content]) + (zlib ? ", zlib's walk" : ", the writer's walk"));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(job.filtered.size()));
}
BENCHMARK(BM_Walk)
    ->Name("Walk")
    ->ArgNames({"content", "zlib"})
    ->ArgsProduct({{kPhoto24, kPhoto96, kLineArtJob, kFlatJob}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
