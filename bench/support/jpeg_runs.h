// SPDX-License-Identifier: MIT
// What the JPEG reader benchmarks share: the picture job's photo sizes and a
// run's label, a program run to its end (djpeg, jpegtran), and the
// program's reader read as the picture job reads it.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

struct PhotoSize {
  int width, height;
};
// 24 and 96 MP.
inline constexpr PhotoSize kPhotoSizes[] = {{6000, 4000}, {12000, 8000}};

// Runs `args` (its program found on PATH) to its end: whether it exited with status 0.
bool RunToEnd(std::vector<std::string> args);

// The run labelled with the size of photo `index`, its pixels counted as the items processed.
void LabelPhoto(benchmark::State& state, int index);

// Every iteration of `state`: the program's reader of `path` (photo `index`)
// opened and read in strips of about 2 MB, as the picture job asks for them,
// on `threads` threads.
void ReadAsTheJob(benchmark::State& state, const std::string& path, int index, int threads);
