// Loading and saving a 6000 x 4000 picture, beside gdk-pixbuf's own decode and
// the djpeg command on the same JPEG.
#include <benchmark/benchmark.h>

#include "kit/kit.h"
#include "kit/utf.h"
#include "support/photo.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

void Save(benchmark::State& state, const char* name) {
  const IMAGE& image = Loaded();
  const std::u16string path = kit::ToUtf16(Files().folder + name);
  for (auto _ : state) {
    if (!kit::SavePicture(path.c_str(), &image)) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
void SaveJpeg(benchmark::State& state) { Save(state, "/out.jpg"); }
void SavePng(benchmark::State& state) { Save(state, "/out.png"); }
BENCHMARK(SaveJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SavePng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
