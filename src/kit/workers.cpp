// SPDX-License-Identifier: MIT
// The worker count: the cores, cut to the threads that can be started now and
// to what memory holds, then fixed for the pool before it starts any thread.
//
// The threads are found by starting them: up to one per core beside the
// caller's (fewer where their stacks would take over half the memory free),
// each with the pool's stack, all alive at once, then ended. Where that
// stops short (a pids cgroup, RLIMIT_NPROC, the address space), one more is
// left spare for the threads the rest of the program starts later. Under an address-space limit the C library's per-thread
// malloc arenas (64 MB of address space each, reserved on a thread's first
// allocation) would take what the work needs, so they are cut to one: the
// work allocates its buffers up front, not per row.
#include "kit/workers.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <vector>

#include "kit/memory_budget.h"

namespace kit {
namespace {

// What an extra thread costs beside its stack: its guard page, its
// thread-local data and the pool's own bookkeeping, rounded up.
constexpr std::uint64_t kThreadOverheadBytes = std::uint64_t(1) << 20;

std::atomic<bool> gRelease{false};

void* WaitForRelease(void*) {
  while (!gRelease.load(std::memory_order_acquire)) gRelease.wait(false, std::memory_order_acquire);
  return nullptr;
}

// How many threads of `stackBytes` can be alive at once beside the caller's,
// trying up to `wanted`.
int StartableThreads(int wanted, std::size_t stackBytes) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return 0;
  pthread_attr_setstacksize(&attributes, stackBytes);
  std::vector<pthread_t> threads;
  threads.reserve(std::size_t(std::max(0, wanted)));
  gRelease.store(false);
  for (int i = 0; i < wanted; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, &attributes, WaitForRelease, nullptr) != 0) break;
    threads.push_back(thread);
  }
  pthread_attr_destroy(&attributes);
  gRelease.store(true, std::memory_order_release);
  gRelease.notify_all();
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  return int(threads.size());
}

bool AddressSpaceLimited() {
  rlimit limit{};
  return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

struct Decision {
  int workers = 1;
  bool pool = true;
  pid_t pid = 0;
};

Decision Decide() {
  Decision decision;
  decision.pid = getpid();
  const int cores = std::max(1, tbb::info::default_concurrency());
  if (cores == 1) {
    decision.workers = 1;
  } else {
    if (AddressSpaceLimited()) mallopt(M_ARENA_MAX, 1);
    // The threads take at most half the memory free, the work the rest.
    const std::uint64_t available = picture::AvailableMemory();
    const std::uint64_t perThread = kWorkerStackBytes + kThreadOverheadBytes;
    const int affordable = WorkersFor(cores, cores, available == UINT64_MAX ? available : available / 2, perThread);
    const int started = affordable > 1 ? StartableThreads(affordable - 1, kWorkerStackBytes) : 0;
    // Short of them: the limit is near, and one thread stays spare.
    decision.workers = started == affordable - 1 ? affordable : std::max(1, started);
  }
  // Made in storage that is never destroyed: the cap holds until the
  // process ends, also while static objects are destroyed.
  alignas(tbb::global_control) static unsigned char stack[sizeof(tbb::global_control)];
  alignas(tbb::global_control) static unsigned char parallelism[sizeof(tbb::global_control)];
  try {
    new (stack) tbb::global_control(tbb::global_control::thread_stack_size, kWorkerStackBytes);
    new (parallelism) tbb::global_control(tbb::global_control::max_allowed_parallelism,
                                          std::size_t(decision.workers));
  } catch (const std::exception&) {
    // The pool cannot even be set up (its first allocation failed): the
    // work goes without it.
    decision.workers = 1;
    decision.pool = false;
  }
  return decision;
}

std::atomic<pid_t> gDecidedIn{0};

const Decision& TheDecision() {
  static const Decision decision = [] {
    Decision made = Decide();
    gDecidedIn.store(made.pid, std::memory_order_release);
    return made;
  }();
  return decision;
}

}  // namespace

int WorkersFor(int cores, int startable, std::uint64_t available, std::uint64_t perThread) {
  std::uint64_t n = std::uint64_t(std::max(1, std::min(cores, startable)));
  if (perThread > 0 && available != UINT64_MAX) n = std::min<std::uint64_t>(n, 1 + available / perThread);
  return int(std::max<std::uint64_t>(1, n));
}

bool InForkedChild() {
  const pid_t decided = gDecidedIn.load(std::memory_order_acquire);
  return decided != 0 && decided != getpid();
}

int Workers() {
  if (InForkedChild()) return 1;
  const int decided = TheDecision().workers;
  if (!TheDecision().pool) return decided;
  // Fewer where the caller has capped the pool or works in a smaller arena:
  // work planned for more threads than it can get would wait for them.
  const std::size_t cap = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  return std::max(1, std::min({decided, int(std::min<std::size_t>(cap, INT32_MAX)),
                               tbb::this_task_arena::max_concurrency()}));
}

bool PoolAvailable() { return !InForkedChild() && TheDecision().pool; }

}  // namespace kit
