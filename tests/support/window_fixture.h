// SPDX-License-Identifier: MIT
// A fixture that gives every test a fresh window: black pixels, default
// drawing state, the window the current target.
#pragma once

#include <gtest/gtest.h>

#include "kit/kit.h"

class FreshWindow : public ::testing::Test {
 protected:
  void SetUp() override { ResetWindow(); }
  void TearDown() override { kit::SelectTarget(nullptr); }

 public:
  static void ResetWindow();
};

// The number of pixels of `canvas` inside the rectangle that differ from `color`.
int CountOther(const kit::Canvas& canvas, COLORREF color, int left = 0, int top = 0, int right = -1,
               int bottom = -1);
