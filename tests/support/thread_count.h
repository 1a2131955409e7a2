// SPDX-License-Identifier: MIT
// How many threads the test's process has: a pool's workers (oneTBB's)
// stay once started, so an unchanged count means none was started.
#pragma once

#include <dirent.h>

inline int ThreadCount() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  int n = 0;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++n;
  closedir(tasks);
  return n;
}
