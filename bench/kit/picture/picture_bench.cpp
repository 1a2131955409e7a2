// SPDX-License-Identifier: MIT
// Loading and saving a 6000 x 4000 picture, beside gdk-pixbuf's own decode and
// the djpeg command on the same JPEG; each save with the memory it takes above
// the picture.
#include <benchmark/benchmark.h>

#include "kit/kit.h"
#include "kit/utf.h"
#include "support/photo.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Files in the temporary folder, made once per run and removed at its end.
struct BenchFiles {
  std::string folder;
  std::string jpeg;

  BenchFiles() : folder(MakeBenchFolder("textfx-picture-bench")), jpeg(folder + "/photo.jpg") {
    WritePhoto(jpeg, kWidth, kHeight, 75);
  }
  ~BenchFiles() {
    for (const char* name : {"/photo.jpg", "/out.jpg", "/out.png"}) unlink((folder + name).c_str());
    rmdir(folder.c_str());
  }
};

const BenchFiles& Files() {
  static const BenchFiles files;
  return files;
}

const IMAGE& Loaded() {
  static const IMAGE image = [] {
    IMAGE loaded;
    if (auto result = kit::LoadPicture(&loaded, kit::ToUtf16(Files().jpeg).c_str()); !result) {
      std::fprintf(stderr, "cannot load: %s\n", result.error().detail.c_str());
      std::exit(1);
    }
    return loaded;
  }();
  return image;
}

void LoadJpeg(benchmark::State& state) {
  const std::u16string path = kit::ToUtf16(Files().jpeg);
  for (auto _ : state) {
    IMAGE image;
    if (!kit::LoadPicture(&image, path.c_str())) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(image.pixels());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(LoadJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// gdk-pixbuf's decode alone, without the guard or the conversion into an IMAGE.
void PixbufFromFile(benchmark::State& state) {
  const std::string& path = Files().jpeg;
  for (auto _ : state) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!pixbuf) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixbuf);
    if (pixbuf) g_object_unref(pixbuf);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(PixbufFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// libjpeg-turbo's own command decoding the same file, a process per run.
void DjpegCommand(benchmark::State& state) {
  const std::string& path = Files().jpeg;
  char* argv[] = {const_cast<char*>("djpeg"), const_cast<char*>("-outfile"), const_cast<char*>("/dev/null"),
                  const_cast<char*>(path.c_str()), nullptr};
  for (auto _ : state) {
    pid_t child;
    if (posix_spawnp(&child, "djpeg", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("djpeg is not installed");
      break;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("djpeg failed");
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(DjpegCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// A line's number in /proc/self/status ("VmHWM:", "VmRSS:"), in kB.
long StatusKb(const char* key) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kb = 0;
  const std::size_t length = std::strlen(key);
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, key, length) == 0) kb = std::atol(line + length);
  std::fclose(status);
  return kb;
}

// Starts the peak resident size afresh from the current one.
void ResetPeakMemory() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

// The save of the loaded picture in the format of `name`, with the most
// memory it took above the picture (peak resident size during the save
// against the size before it), in bytes a pixel.
void Save(benchmark::State& state, const char* name) {
  const IMAGE& image = Loaded();
  const std::u16string path = kit::ToUtf16(Files().folder + name);
  long above = 0;
  for (auto _ : state) {
    ResetPeakMemory();
    const long before = StatusKb("VmRSS:");
    if (!kit::SavePicture(path.c_str(), &image)) state.SkipWithError("save failed");
    above = std::max(above, StatusKb("VmHWM:") - before);
  }
  state.counters["peak_bytes_a_pixel"] = double(above) * 1024 / (double(kWidth) * kHeight);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  unlink((Files().folder + name).c_str());
}
void SaveJpeg(benchmark::State& state) { Save(state, "/out.jpg"); }
void SavePng(benchmark::State& state) { Save(state, "/out.png"); }
void SaveBmp(benchmark::State& state) { Save(state, "/out.bmp"); }
void SaveTiff(benchmark::State& state) { Save(state, "/out.tiff"); }
void SaveWebp(benchmark::State& state) { Save(state, "/out.webp"); }
BENCHMARK(SaveJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SavePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveBmp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveTiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveWebp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
