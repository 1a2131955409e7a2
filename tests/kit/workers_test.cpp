// SPDX-License-Identifier: MIT
// The worker count: never more than the cores, the threads that can be
// started or the memory allows, never less than one, never fewer with more
// of any of them, never more than a caller caps the pool or its arena to;
// and a forked child works on its own thread.
#include "kit/workers.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::uint64_t kMB = std::uint64_t(1) << 20;
constexpr std::uint64_t kUnknown = UINT64_MAX;

TEST(Workers, TheLeastOfTheCoresTheStartableThreadsAndTheMemory) {
  const struct {
    const char* name;
    int cores, startable;
    std::uint64_t available, perThread;
    int workers;
  } cases[] = {
      {"all there is", 8, 8, kUnknown, 3 * kMB, 8},
      {"threads run out first", 8, 3, kUnknown, 3 * kMB, 3},
      {"none can be started: the caller's alone", 8, 0, kUnknown, 3 * kMB, 1},
      {"memory for two more", 8, 8, 6 * kMB + kMB / 2, 3 * kMB, 3},
      {"no memory: the caller's alone", 8, 8, 0, 3 * kMB, 1},
      {"one core", 1, 8, kUnknown, 3 * kMB, 1},
      {"memory to spare on few cores", 2, 16, 1000 * kMB, 3 * kMB, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kit::WorkersFor(c.cores, c.startable, c.available, c.perThread), c.workers) << c.name;
}

TEST(Workers, MoreOfAnythingNeverGivesFewer) {
  for (int cores = 1; cores <= 16; cores += 3)
    for (int startable = 0; startable <= 16; startable += 2)
      for (std::uint64_t available = 0; available <= 64 * kMB; available += 5 * kMB) {
        const int n = kit::WorkersFor(cores, startable, available, 3 * kMB);
        ASSERT_GE(n, 1);
        EXPECT_LE(n, cores);
        EXPECT_GE(kit::WorkersFor(cores + 1, startable, available, 3 * kMB), n);
        EXPECT_GE(kit::WorkersFor(cores, startable + 1, available, 3 * kMB), n);
        EXPECT_GE(kit::WorkersFor(cores, startable, available + kMB, 3 * kMB), n);
      }
}

TEST(Workers, AtMostTheCoresAndOneInAForkedChild) {
  const int workers = kit::Workers();
  EXPECT_GE(workers, 1);
  EXPECT_LE(workers, tbb::info::default_concurrency());
  EXPECT_FALSE(kit::InForkedChild());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(kit::InForkedChild() && kit::Workers() == 1 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child would use its parent's pool";
}

// A caller that caps the pool, or works in a smaller arena, gets as many
// workers as it allows: work planned for more would wait for them.
TEST(Workers, NoMoreThanTheCallersCapOrArena) {
  const int all = kit::Workers();
  {
    const tbb::global_control cap(tbb::global_control::max_allowed_parallelism, 1);
    EXPECT_EQ(kit::Workers(), 1);
  }
  tbb::task_arena(1).execute([] { EXPECT_EQ(kit::Workers(), 1); });
  tbb::task_arena(2).execute([&] { EXPECT_EQ(kit::Workers(), std::min(all, 2)); });
  tbb::task_arena(all + 8).execute([&] { EXPECT_EQ(kit::Workers(), all) << "more than the pool has"; });
  EXPECT_EQ(kit::Workers(), all);
}

}  // namespace
