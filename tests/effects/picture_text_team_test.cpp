// SPDX-License-Identifier: MIT
// The picture text's threads: a picture the size of the window is drawn over
// on the calling thread alone, so that no worker is left spinning after a
// small job; a big picture still gets every core.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "effects/effects.h"
#include "kit/kit.h"
#include "kit/workers.h"
#include "support/thread_count.h"

namespace {

// White picture, drawn over in place as the picture demo does: the ink keeps
// the white, everything else turns black.
void DrawOver(int width, int height) {
  IMAGE picture(width, height);
  std::fill_n(picture.pixels(), std::size_t(width) * std::size_t(height), COLORREF(0xFFFFFF));
  ASSERT_TRUE(DrawPictureText(picture, u"Hello 文字", &picture, false));
  const COLORREF* p = std::as_const(picture).pixels();
  const std::size_t n = std::size_t(width) * std::size_t(height);
  EXPECT_NE(std::count(p, p + n, COLORREF(0xFFFFFF)), 0) << "no ink";
  EXPECT_NE(std::count(p, p + n, COLORREF(0)), 0) << "no black";
}

TEST(PictureTextThreads, TheWindowsSizeStartsNoTeamABigPictureUsesEveryCore) {
  const int before = ThreadCount();
  ASSERT_GT(before, 0);
  DrawOver(640, 480);
  EXPECT_EQ(ThreadCount(), before) << "a 640 x 480 picture started threads";

  if (kit::Workers() < 2) GTEST_SKIP() << "one core: nothing to share out";
  DrawOver(2000, 1500);
  EXPECT_GT(ThreadCount(), before) << "a 2000 x 1500 picture was drawn over on one thread";
}

}  // namespace
