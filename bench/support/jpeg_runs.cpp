// SPDX-License-Identifier: MIT
#include "support/jpeg_runs.h"

#include <spawn.h>
#include <sys/wait.h>

#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cstdint>

#include "kit/kit.h"
#include "kit/utf.h"

// Spawns outside programs and times the kit's row reader, so that JPEG decoders run as processes
// and in-process can be compared on the same photos.
extern char** environ;

bool RunToEnd(std::vector<std::string> args) {
  // Points into the strings of `args`, which the by-value parameter keeps alive and writable until
  // return; posix_spawnp needs the closing null.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal counts as failed, since its exit code means nothing.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void LabelPhoto(benchmark::State& state, int index) {
  const PhotoSize& size = kPhotoSizes[index];
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
  state.SetItemsProcessed(state.iterations() * std::int64_t(size.width) * size.height);
}

void ReadAsTheJob(benchmark::State& state, const std::string& path, int index, int threads) {
  const int width = kPhotoSizes[index].width, height = kPhotoSizes[index].height;
  // Rounded down: 6000 wide gives 2097152 / 24000 = 87 rows, so 4000 rows take 46 reads, the last
  // of 85.
  const int rows = int((std::size_t(2) << 20) / (std::size_t(width) * 4));
  std::vector<COLORREF> strip(std::size_t(width) * rows);
  const std::u16string name = kit::ToUtf16(path);
  tbb::task_arena arena(threads);
  // Opening is timed too; the arena and strip buffer are made once, outside the loop.
  for (auto _ : state)
    arena.execute([&] {
      auto opened = kit::OpenPictureRows(name.c_str());
      if (!opened || !opened.value()) {
        state.SkipWithError("cannot open");
        return;
      }
      kit::PictureRows& reader = *opened.value();
      for (int y = 0; y < height; y += rows)
        if (!reader.Read(strip.data(), width, std::min(rows, height - y))) state.SkipWithError("decode failed");
    });
  LabelPhoto(state, index);
}
