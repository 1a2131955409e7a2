// SPDX-License-Identifier: MIT
// The JPEG reader alone on the picture job's photos (no restart markers;
// support/job_photo.sh, 24 and 96 MP): djpeg's serial decode, the program's
// one-pass reader, the walk of the codes alone, and the whole reader (the
// walk, then the bands decoded ahead and handed out in strips of about 2 MB,
// as the job asks for them) on 1, 2, 4 and 8 threads. Pin the cores with
// taskset to compare with the job's figures:
//
//   taskset -c 0-7 build/bench/jpeg_walk_bench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <oneapi/tbb/task_arena.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "kit/kit.h"
#include "kit/picture/jpeg/jpeg_walk.h"
#include "kit/utf.h"

extern char** environ;

namespace {

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{6000, 4000}, {12000, 8000}};

bool Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The picture job's photo of this size, made once into the bench data folder.
const std::string& Photo(int index) {
  static std::string paths[2];
  std::string& path = paths[index];
  if (path.empty()) {
    const std::string command = "bash '" TEXTFX_SOURCE_DIR "/bench/support/job_photo.sh' '" TEXTFX_BUILD_DIR "' " +
                                std::to_string(kSizes[index].width) + " " + std::to_string(kSizes[index].height);
    FILE* pipe = popen(command.c_str(), "r");
    char line[4096] = {};
    const bool read = pipe && std::fgets(line, sizeof line, pipe);
    if (!pipe || pclose(pipe) != 0 || !read) {
      std::fprintf(stderr, "jpeg_walk_bench: cannot make the photo: %s\n", command.c_str());
      std::exit(1);
    }
    path = line;
    while (!path.empty() && path.back() == '\n') path.pop_back();
  }
  return path;
}

void Label(benchmark::State& state, int index) {
  state.SetLabel(std::to_string(kSizes[index].width) + "x" + std::to_string(kSizes[index].height));
  state.SetItemsProcessed(state.iterations() * std::int64_t(kSizes[index].width) * kSizes[index].height);
}

void Djpeg(benchmark::State& state) {
  const int index = int(state.range(0));
  const std::string& path = Photo(index);
  for (auto _ : state)
    if (!Run({"djpeg", "-outfile", "/dev/null", path})) state.SkipWithError("djpeg failed");
  Label(state, index);
}
BENCHMARK(Djpeg)->DenseRange(0, 1)->ArgName("size")->Unit(benchmark::kMillisecond)->UseRealTime();

// The walk of the codes alone: where each MCU row begins, on `threads` threads.
void Walk(benchmark::State& state) {
  const int index = int(state.range(0)), threads = int(state.range(1));
  tbb::task_arena arena(threads);
  const int fd = open(Photo(index).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat file;
  fstat(fd, &file);
  const kit::picture::JpegReadAt read = [fd](std::uint64_t at, void* buffer, std::size_t size) {
    return std::ptrdiff_t(pread(fd, buffer, size, off_t(at)));
  };
  const auto scan = kit::picture::JpegScan::Parse(read, std::uint64_t(file.st_size));
  if (!scan) state.SkipWithError("the photo is not one the walk takes");
  for (auto _ : state)
    if (scan)
      arena.execute([&] {
        const auto walk = kit::picture::WalkJpeg(*scan, read, kit::picture::PlanJpegWalk(*scan));
        if (int(walk.rows.size()) != scan->mcuRows + 1) state.SkipWithError("the walk did not reach the end");
      });
  close(fd);
  Label(state, index);
}
BENCHMARK(Walk)
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->ArgNames({"size", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The program's reader, strips of about 2 MB as the job asks for them, on
// `threads` threads (1: the one-pass decode).
void Reader(benchmark::State& state) {
  const int index = int(state.range(0)), threads = int(state.range(1));
  const int width = kSizes[index].width, height = kSizes[index].height;
  const int rows = int((std::size_t(2) << 20) / (std::size_t(width) * 4));
  std::vector<COLORREF> strip(std::size_t(width) * rows);
  const std::u16string path = kit::ToUtf16(Photo(index));
  tbb::task_arena arena(threads);
  for (auto _ : state)
    arena.execute([&] {
      auto opened = kit::OpenPictureRows(path.c_str());
      if (!opened || !opened.value()) {
        state.SkipWithError("cannot open");
        return;
      }
      kit::PictureRows& reader = *opened.value();
      for (int y = 0; y < height; y += rows)
        if (!reader.Read(strip.data(), width, std::min(rows, height - y))) state.SkipWithError("decode failed");
    });
  Label(state, index);
}
BENCHMARK(Reader)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->ArgNames({"size", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
