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
#include <sys/stat.h>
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
#include "support/jpeg_runs.h"

namespace {

// The picture job's photo of this size, made once into the bench data folder.
const std::string& Photo(int index) {
  static std::string paths[2];
  std::string& path = paths[index];
  if (path.empty()) {
    const std::string command = "bash '" TEXTFX_SOURCE_DIR "/bench/support/job_photo.sh' '" TEXTFX_BUILD_DIR "' " +
                                std::to_string(kPhotoSizes[index].width) + " " + std::to_string(kPhotoSizes[index].height);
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

void Djpeg(benchmark::State& state) {
  const int index = int(state.range(0));
  const std::string& path = Photo(index);
  for (auto _ : state)
    if (!RunToEnd({"djpeg", "-outfile", "/dev/null", path})) state.SkipWithError("djpeg failed");
  LabelPhoto(state, index);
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
  LabelPhoto(state, index);
}
BENCHMARK(Walk)
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->ArgNames({"size", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The program's reader, strips of about 2 MB as the job asks for them, on
// `threads` threads (1: the one-pass decode).
void Reader(benchmark::State& state) {
  const int index = int(state.range(0));
  ReadAsTheJob(state, Photo(index), index, int(state.range(1)));
}
BENCHMARK(Reader)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->ArgNames({"size", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
