// SPDX-License-Identifier: MIT
// Opening the window: the drawing area has one size.
#include "kit/display/window.h"

#include <gtest/gtest.h>

namespace {

TEST(OpenWindowDeathTest, AnotherSizeIsRefusedWithItsReason) {
  EXPECT_EXIT(kit::OpenWindow(800, 600), testing::ExitedWithCode(1),
              "cannot open the window: the drawing area is 640 x 480, not 800 x 600");
}

}  // namespace
