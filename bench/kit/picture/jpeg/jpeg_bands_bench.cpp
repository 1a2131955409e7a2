// SPDX-License-Identifier: MIT
// The JPEG decode of a photo with a restart marker every MCU row (jpegtran
// -restart 1 of the benchmark photo: the same pixels): djpeg's serial decode,
// the program's serial strip reader, and the bands decoded side by side on 1,
// 2, 4 and 8 threads, each into a band buffer of its own as the picture job
// holds them (never a whole picture); beside them the same photo without
// markers, and its entropy decode alone.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "kit/kit.h"
#include "kit/utf.h"
#include "kit/picture/jpeg/jpeg_bands.h"
#include "support/jpeg_runs.h"
#include "support/photo.h"

namespace {

// The photo of each size, without markers and with one every MCU row, made once per run.
struct Photos {
  std::string folder = MakeBenchFolder("textfx-jpeg-bands-bench");
  std::vector<std::string> plain, restart;
  Photos() {
    for (const PhotoSize& size : kPhotoSizes) {
      const std::string name = folder + "/photo-" + std::to_string(size.width);
      plain.push_back(name + ".jpg");
      restart.push_back(name + "-restart.jpg");
      WritePhoto(plain.back(), size.width, size.height, 90);
      if (!RunToEnd({"jpegtran", "-restart", "1", "-outfile", restart.back(), plain.back()})) {
        std::fprintf(stderr, "jpeg_bands_bench: jpegtran (libjpeg-turbo-progs) is missing or failed\n");
        std::exit(1);
      }
    }
  }
  ~Photos() {
    for (const auto* paths : {&plain, &restart})
      for (const std::string& path : *paths) unlink(path.c_str());
    rmdir(folder.c_str());
  }
};

const Photos& AllPhotos() {
  static const Photos photos;
  return photos;
}
// Arguments: the size, and 1 for the file with markers.
const std::string& Photo(int index, bool restart = true) {
  return (restart ? AllPhotos().restart : AllPhotos().plain)[std::size_t(index)];
}

void Djpeg(benchmark::State& state) {
  const int index = int(state.range(0));
  const std::string& path = Photo(index, state.range(1) != 0);
  for (auto _ : state)
    if (!RunToEnd({"djpeg", "-outfile", "/dev/null", path})) state.SkipWithError("djpeg failed");
  LabelPhoto(state, index);
}
BENCHMARK(Djpeg)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"size", "restart"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A file opened for libjpeg's decode, its header read.
struct Decompress {
  FILE* file;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors;
  explicit Decompress(const std::string& path) : file(std::fopen(path.c_str(), "rb")) {
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
  }
  ~Decompress() {
    jpeg_destroy_decompress(&info);
    std::fclose(file);
  }
};

// The entropy decode alone (coefficients, no IDCT, no colour) of the file
// without markers: more than any one pass that only notes where each MCU row
// begins could save, since such a pass would still walk every Huffman code.
void EntropyDecodeAlone(benchmark::State& state) {
  const int index = int(state.range(0));
  const std::string& path = Photo(index, false);
  for (auto _ : state) {
    Decompress decompress(path);
    benchmark::DoNotOptimize(jpeg_read_coefficients(&decompress.info));
  }
  LabelPhoto(state, index);
}
BENCHMARK(EntropyDecodeAlone)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The one-pass decode the picture job's reader makes of a file without
// bands: libjpeg's default decode into a strip of about 2 MB at a time.
void SerialReader(benchmark::State& state) {
  const int index = int(state.range(0));
  const int width = kPhotoSizes[index].width;
  const int rows = int((std::size_t(2) << 20) / (std::size_t(width) * 4));
  std::vector<COLORREF> strip(std::size_t(width) * rows);
  const std::string& path = Photo(index, state.range(1) != 0);
  for (auto _ : state) {
    Decompress decompress(path);
    jpeg_decompress_struct& info = decompress.info;
    info.out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW at[16];
      const int n = std::min<int>(16, int(info.output_height - info.output_scanline));
      for (int i = 0; i < n; ++i)
        at[i] = reinterpret_cast<JSAMPROW>(strip.data() + std::size_t(info.output_scanline % rows + i) % rows * width);
      jpeg_read_scanlines(&info, at, JDIMENSION(n));
    }
    jpeg_finish_decompress(&info);
  }
  LabelPhoto(state, index);
}
BENCHMARK(SerialReader)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"size", "restart"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Finding the bands (every marker) and decoding them on `threads` threads.
void Bands(benchmark::State& state) {
  const int index = int(state.range(0)), threads = int(state.range(1));
  tbb::task_arena arena(threads);
  const std::string& path = Photo(index);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto bands = kit::picture::JpegBands::Open(fd);
    if (!bands) {
      state.SkipWithError("no bands");
      break;
    }
    const std::size_t bandPixels = std::size_t(bands->width()) * std::size_t(bands->bandRows());
    tbb::enumerable_thread_specific<std::vector<COLORREF>> buffers([&] { return std::vector<COLORREF>(bandPixels); });
    std::atomic<bool> failed{false};
    arena.execute([&] {
      tbb::parallel_for(0, bands->bands(), [&](int band) {
        if (!bands->Decode(band, buffers.local().data(), bands->width())) failed = true;
      });
    });
    if (failed) state.SkipWithError("decode failed");
    bands.reset();
    close(fd);
  }
  LabelPhoto(state, index);
}
BENCHMARK(Bands)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->ArgNames({"size", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The picture job's reader of the file with markers, on `threads` threads:
// the bands decoded ahead and handed out in strips of about 2 MB.
void BandReader(benchmark::State& state) {
  const int index = int(state.range(0));
  ReadAsTheJob(state, Photo(index), index, int(state.range(1)));
}
BENCHMARK(BandReader)
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->ArgNames({"size", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
