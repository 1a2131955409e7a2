// SPDX-License-Identifier: MIT
// The strip engine beside oneTBB's parallel_pipeline on the picture job's
// shape: a serial read, a parallel draw, a serial write that feeds a writer
// whose strips are coded side by side (three of them a job strip, each
// several times the read's work, as the PNG writer's deflate is). The work
// is CRC-32 over a buffer, so that both get the same CPU and nothing sleeps.
//
// Engine/threads: the job and the writer on two strip engines, the reader
// working while it waits. Pipeline/threads: the job as serial_in_order
// input, parallel draw, serial_in_order output, the output's writer
// coding its strips on a task_group and waiting for them in turn when too
// many are in flight, as the writer did before the engine. Times are per job;
// the floor is the read alone (strips x read).
#include <benchmark/benchmark.h>

#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <zlib.h>

#include <atomic>
#include <deque>
#include <vector>

#include "kit/strips.h"

namespace {

constexpr int kStrips = 24;
constexpr int kCodedPerStrip = 3;
// Passes of CRC-32 over 64 KB (about 9 us each): the read's, the draw's and
// one coded strip's, in the job's proportions at 6000 pixels wide (a strip
// read in 3 ms, drawn in 0.2, its three PNG strips deflated in 4.5 each).
constexpr int kRead = 340, kDraw = 23, kCode = 510;

std::uint32_t Burn(int passes) {
  static const std::vector<unsigned char> bytes(64 << 10, 7);
  uLong crc = 0;
  for (int i = 0; i < passes; ++i) crc = crc32(crc, bytes.data(), uInt(bytes.size()));
  return std::uint32_t(crc);
}

std::atomic<std::uint32_t> gSink{0};

void EngineJob(int threads) {
  kit::StripEngine writer(threads + threads / 2 + 1, threads,
                          {[](int, int) -> kit::ErrorOr<void> {
                             gSink += Burn(kCode);
                             return {};
                           },
                           [](int, int) -> kit::ErrorOr<void> { return {}; }});
  kit::StripEngine job(threads + 2, threads,
                       {[](int, int) -> kit::ErrorOr<void> {
                          gSink += Burn(kDraw);
                          return {};
                        },
                        [&](int, int) -> kit::ErrorOr<void> {
                          for (int i = 0; i < kCodedPerStrip; ++i)
                            if (writer.Take() >= 0) writer.Submit();
                          return {};
                        }});
  for (int i = 0; i < kStrips; ++i) {
    if (job.Take() < 0) break;
    gSink += Burn(kRead);
    job.Submit();
  }
  (void)job.Finish();
  (void)writer.Finish();
}

void PipelineJob(int threads) {
  tbb::task_group coding;
  std::deque<std::shared_ptr<std::atomic<bool>>> inFlight;
  const std::size_t most = std::size_t(threads + threads / 2 + 1);
  int next = 0;
  tbb::parallel_pipeline(
      std::size_t(threads + 2),
      tbb::make_filter<void, int>(tbb::filter_mode::serial_in_order,
                                  [&](tbb::flow_control& control) {
                                    if (next == kStrips) {
                                      control.stop();
                                      return 0;
                                    }
                                    gSink += Burn(kRead);
                                    return next++;
                                  }) &
          tbb::make_filter<int, int>(tbb::filter_mode::parallel,
                                     [](int strip) {
                                       gSink += Burn(kDraw);
                                       return strip;
                                     }) &
          tbb::make_filter<int, void>(tbb::filter_mode::serial_in_order, [&](int) {
            for (int i = 0; i < kCodedPerStrip; ++i) {
              // Too many coded strips in flight: the oldest waited for.
              while (inFlight.size() >= most) {
                if (!inFlight.front()->load()) coding.wait();
                inFlight.pop_front();
              }
              auto done = std::make_shared<std::atomic<bool>>(false);
              inFlight.push_back(done);
              coding.run([done] {
                gSink += Burn(kCode);
                *done = true;
              });
            }
          }));
  coding.wait();
}

void Engine(benchmark::State& state) {
  const int threads = int(state.range(0));
  tbb::task_arena arena(threads, 1);
  for (auto _ : state) arena.execute([&] { EngineJob(threads); });
}

void Pipeline(benchmark::State& state) {
  const int threads = int(state.range(0));
  tbb::task_arena arena(threads, 1);
  for (auto _ : state) arena.execute([&] { PipelineJob(threads); });
}

void ReadAlone(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < kStrips; ++i) gSink += Burn(kRead);
}

BENCHMARK(ReadAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Engine)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pipeline)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
