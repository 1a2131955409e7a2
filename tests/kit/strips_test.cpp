// SPDX-License-Identifier: MIT
// The ordered-strip engine: strips handed out in order from buffers reused
// with their strip number, at every worker count; work taken back never
// runs; the first failure stops the rest and is told with its step; a
// waiting feeder works; one worker and a forked child run on the feeder's
// thread alone.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/strips.h"
#include "kit/workers.h"

namespace {

using kit::ErrorOr;
using kit::ErrorStep;
using kit::OrderedStrips;
using kit::StripEngine;

// A strip's buffer: the strip it was filled for and its values.
struct Buffer {
  int strip = -1;
  std::vector<int> values;
};

void Jitter(int strip) {
  // Uneven work, so that strips finish out of order.
  std::this_thread::sleep_for(std::chrono::microseconds((strip * 7919) % 5 * 300));
}

struct Fed {
  std::vector<int> order;  // strips as handed out
  int most = 0;            // most strips filled and not yet handed out
  std::set<std::thread::id> workThreads;
  int onFeeder = 0;        // strips worked on the feeder's thread
  std::string wrong;       // what a hand-out found amiss
};

// `strips` strips through slots of `slots` on an arena of `threads`.
Fed Feed(int strips, int slots, int threads) {
  Fed run;
  std::mutex lock;
  std::atomic<int> inFlight{0};
  const std::thread::id feeder = std::this_thread::get_id();
  tbb::task_arena(threads).execute([&] {
    OrderedStrips<Buffer>* self = nullptr;
    OrderedStrips<Buffer> engine(
        slots, threads, [](int) { return Buffer{-1, std::vector<int>(64)}; },
        {[&](int strip, int slot) -> ErrorOr<void> {
           Buffer& b = self->buffer(slot);
           Jitter(strip);
           for (int& v : b.values) v = v * 3 + 1;
           const std::lock_guard hold(lock);
           run.workThreads.insert(std::this_thread::get_id());
           run.onFeeder += std::this_thread::get_id() == feeder;
           return {};
         },
         [&](int strip, int slot) -> ErrorOr<void> {
           const Buffer& b = self->buffer(slot);
           if (b.strip != strip || b.values[5] != strip * 3 + 1) run.wrong = "strip " + std::to_string(strip);
           run.order.push_back(strip);
           --inFlight;
           return {};
         }});
    self = &engine;
    for (int i = 0; i < strips; ++i) {
      const int slot = engine.Take();
      ASSERT_GE(slot, 0);
      Buffer& b = engine.buffer(slot);
      b.strip = i;
      std::fill(b.values.begin(), b.values.end(), i);
      run.most = std::max(run.most, ++inFlight);
      engine.Submit();
    }
    EXPECT_TRUE(engine.Finish());
  });
  return run;
}

TEST(StripEngine, HandsOutInOrderFromReusedBuffersAtEveryWorkerCount) {
  std::vector<int> expected(60);
  for (int i = 0; i < 60; ++i) expected[std::size_t(i)] = i;
  for (const int threads : {1, 2, 3, 4, 8, 16})
    for (const int slots : {1, 2, 5}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(slots) + " slots");
      const Fed run = Feed(60, slots, threads);
      EXPECT_EQ(run.order, expected);
      EXPECT_EQ(run.wrong, "");
      EXPECT_LE(run.most, slots);
    }
}

TEST(StripEngine, AWaitingFeederWorksAndOneWorkerWorksOnTheFeederAlone) {
  const Fed two = Feed(40, 3, 2);
  EXPECT_GT(two.onFeeder, 0);
  EXPECT_EQ(two.workThreads.size(), 2u);
  const Fed one = Feed(40, 3, 1);
  EXPECT_EQ(one.onFeeder, 40);
  EXPECT_EQ(one.workThreads.size(), 1u);
}

TEST(StripEngine, WorkTakenBackNeverRunsNorActsOnTheSlotsNextStrip) {
  // The feeder takes every other strip's work back and does it itself, and
  // its slot then holds a strip two further on while the work first queued
  // for it is still on the board: that work must pass, and every work done
  // finds its own strip in its slot. On one worker the taken-back work is
  // still queued when the slot is reused, every time.
  for (const int threads : {1, 2, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    tbb::task_arena(threads).execute([&] {
      std::mutex lock;
      std::set<int> worked, claimed;
      OrderedStrips<Buffer>* self = nullptr;
      OrderedStrips<Buffer> engine(
          2, threads, [](int) { return Buffer{}; },
          {[&](int strip, int slot) -> ErrorOr<void> {
            Jitter(strip);
            EXPECT_EQ(self->buffer(slot).strip, strip);
            const std::lock_guard h(lock);
            worked.insert(strip);
            return {};
          },
           nullptr},
          StripEngine::Priority::Ahead);
      self = &engine;
      const int strips = 40;
      int fed = 0;
      auto feed = [&] {
        const int slot = engine.Take();
        ASSERT_GE(slot, 0);
        engine.buffer(slot).strip = fed++;
        engine.Submit();
      };
      feed();
      feed();
      for (int s = 0; s < strips; ++s) {
        if (s % 2 == 0 && engine.Claim(s)) claimed.insert(s);
        else {
          const int slot = engine.Await(s);
          ASSERT_GE(slot, 0);
          EXPECT_EQ(engine.buffer(slot).strip, s);
        }
        engine.Release(s);
        if (fed < strips) feed();
      }
      EXPECT_TRUE(engine.Finish());
      if (threads == 1) {
        EXPECT_EQ(claimed.size(), std::size_t(strips / 2));
      }
      for (const int s : claimed) EXPECT_EQ(worked.count(s), 0u) << "strip " << s << " was taken back";
      EXPECT_EQ(worked.size() + claimed.size(), std::size_t(strips));
    });
  }
}

TEST(StripEngine, TheFirstFailureStopsTheRestAndIsToldWithItsStep) {
  struct Case {
    const char* name;
    int failWork, failHandOut;
    ErrorStep step;
  };
  const Case cases[] = {{"work", 7, -1, ErrorStep::Draw}, {"hand-out", -1, 4, ErrorStep::Write}};
  for (const Case& c : cases)
    for (const int threads : {1, 2, 4, 8}) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads));
      tbb::task_arena(threads).execute([&] {
        std::atomic<int> handedOut{0}, lastOut{-1};
        StripEngine engine(
            4, threads,
            {[&](int strip, int) -> ErrorOr<void> {
               Jitter(strip);
               if (strip == c.failWork) return kit::Error::From(kit::ErrorKind::OutOfMemory, "work " + std::to_string(strip));
               return {};
             },
             [&](int strip, int) -> ErrorOr<void> {
               ++handedOut;
               lastOut = strip;
               if (strip == c.failHandOut) return kit::Error::From(kit::ErrorKind::WriteFailed, "out " + std::to_string(strip));
               return {};
             },
             ErrorStep::Draw, ErrorStep::Write});
        int fed = 0;
        for (; fed < 100 && engine.Take() >= 0; ++fed) engine.Submit();
        auto finished = engine.Finish();
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error().step, c.step);
        EXPECT_EQ(finished.error().detail, c.failWork >= 0 ? "work 7" : "out 4");
        // Nothing was handed out after the failing strip, and the feeder was stopped.
        EXPECT_LE(lastOut, c.failWork >= 0 ? c.failWork - 1 : c.failHandOut);
        EXPECT_LT(fed, 100);
      });
    }
}

TEST(StripEngine, AnEngineFedFromAnothersHandOutFinishesOnFewThreads) {
  // The job's shape: strips drawn, then handed to a writer that cuts them
  // into strips of its own, coded side by side and written in order. Every
  // thread may end up waiting (the feeder for a slot, the hand-out for a
  // writer's slot): the work and the hand-outs left must still get done.
  for (const int threads : {2, 3, 4})
    for (int run = 0; run < 20; ++run) {
      SCOPED_TRACE(std::to_string(threads) + " threads, run " + std::to_string(run));
      std::vector<int> written;
      tbb::task_arena(threads).execute([&] {
        StripEngine writer(2, threads,
                           {[](int strip, int) -> ErrorOr<void> {
                              Jitter(strip);
                              return {};
                            },
                            [&](int strip, int) -> ErrorOr<void> {
                              written.push_back(strip);
                              return {};
                            }});
        StripEngine job(3, threads,
                        {[](int strip, int) -> ErrorOr<void> {
                           Jitter(strip + 1);
                           return {};
                         },
                         [&](int, int) -> ErrorOr<void> {
                           for (int i = 0; i < 3; ++i)
                             if (writer.Take() >= 0) writer.Submit();
                           return {};
                         }});
        for (int i = 0; i < 30; ++i)
          if (job.Take() >= 0) job.Submit();
        EXPECT_TRUE(job.Finish());
        EXPECT_TRUE(writer.Finish());
      });
      ASSERT_EQ(written.size(), 90u);
      EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
    }
}

TEST(StripEngine, AForkedChildRunsEverythingOnItsOwnThread) {
  ASSERT_GE(kit::Workers(), 1);  // decided here, in the parent
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::thread::id self = std::this_thread::get_id();
    bool alone = true;
    std::vector<int> order;
    StripEngine engine(3, 0,
                       {[&](int, int) -> ErrorOr<void> {
                          alone = alone && std::this_thread::get_id() == self;
                          return {};
                        },
                        [&](int strip, int) -> ErrorOr<void> {
                          order.push_back(strip);
                          return {};
                        }});
    for (int i = 0; i < 30; ++i)
      if (engine.Take() >= 0) engine.Submit();
    const bool ok = bool(engine.Finish()) && !engine.parallel() && alone && order.size() == 30 &&
                    std::is_sorted(order.begin(), order.end());
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
