// SPDX-License-Identifier: MIT
// The PNG writer's threads: a picture the size of the window is written on the
// calling thread alone, so that no pool of threads is left spinning after a small job; a
// big picture still gets every core.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <oneapi/tbb/info.h>

#include <vector>

#include "kit/picture/png/whole_png.h"
#include "support/thread_count.h"

namespace {

bool WriteToNowhere(int width, int height) {
  std::vector<COLORREF> pixels(std::size_t(width) * std::size_t(height));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = COLORREF(i * 2654435761u) & 0xFFFFFF;
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const bool written = fd >= 0 && kit::picture::WritePng(fd, pixels.data(), width, height);
  if (fd >= 0) close(fd);
  return written;
}

TEST(PngWriterThreads, TheWindowsSizeStartsNoThreadsABigPictureUsesEveryCore) {
  const int before = ThreadCount();
  ASSERT_GT(before, 0);
  ASSERT_TRUE(WriteToNowhere(640, 480));
  EXPECT_EQ(ThreadCount(), before) << "a 640 x 480 picture started threads";

  if (tbb::info::default_concurrency() < 2) GTEST_SKIP() << "one core: nothing to share out";
  ASSERT_TRUE(WriteToNowhere(2000, 1500));
  EXPECT_GT(ThreadCount(), before) << "a 2000 x 1500 picture was written on one thread";
}

}  // namespace
