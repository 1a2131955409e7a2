// SPDX-License-Identifier: MIT
// How many threads the program's parallel work may use, decided once, before
// the thread pool makes any.
//
// oneTBB cannot go on when it fails to start a thread it has decided to
// start (it ends the process), so the decision is made here first: as many
// threads as there are cores, no more than can really be started (a pids
// cgroup, RLIMIT_NPROC and the address-space limit all stop thread creation)
// and no more than the memory free holds with their stacks. The pool is then
// capped to that number, with the stack size counted here, for the life of
// the process. One means everything runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit {

// The stack each worker thread gets (the pool's default is twice as much).
constexpr std::size_t kWorkerStackBytes = std::size_t(2) << 20;

// The threads parallel work may use, the caller's included: at least 1, at
// most the cores the process may run on. Made on the first call; 1 in a
// process forked after that call, whose pool is not to be touched (a parent's
// worker may have held its lock at the fork). Fewer while the caller caps the
// pool lower (a tbb::global_control of max_allowed_parallelism) or calls from
// within a smaller oneTBB arena.
int Workers();

// What Workers() chose, as a pure function: `cores` wanted, `startable` of
// them found startable (the caller's thread counts as one), `available` bytes
// of memory the process may take (UINT64_MAX: not known) of which each extra
// thread costs `perThread`. Never more than the least of the three, never
// less than 1, and never fewer with more of any of them.
int WorkersFor(int cores, int startable, std::uint64_t available, std::uint64_t perThread);

// Whether this process was forked from the one that decided Workers()
// (false before the first call).
bool InForkedChild();

// Whether the pool may be used at all: not in a forked child, nor where the
// pool could not even be set up (memory ran out on the first call). Where it
// may not, Workers() is 1 and the work runs on the caller's thread without
// the pool.
bool PoolAvailable();

}  // namespace kit
