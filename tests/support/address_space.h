// SPDX-License-Identifier: MIT
// Capping the test's own address space, in a child process, to make an allocation fail on purpose.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

// Lets the process grow by at most `room` bytes from its present size (as
// /proc/self/statm gives it); false when that size cannot be read or the
// limit cannot be set.
inline bool LimitAddressSpaceToRoomFor(long room) {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages == 0) return false;
  const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(room);
  const rlimit cap{limit, limit};
  return setrlimit(RLIMIT_AS, &cap) == 0;
}
