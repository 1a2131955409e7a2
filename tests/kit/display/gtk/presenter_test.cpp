// SPDX-License-Identifier: MIT
// The presenter's pixel conversion: COLORREF keeps red in the low byte,
// cairo's RGB24 keeps it in bits 16..23.
#include <gtest/gtest.h>

#include <cstdint>

#include "kit/display/gtk/presenter.h"

namespace {

TEST(PresenterPixels, ConvertColorrefToCairoRgb24) {
  const COLORREF from[] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00FFFFFF, 0x00000000, 0x00123456, 0xFF123456};
  const std::uint32_t expected[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0x00000000, 0x00563412, 0x00563412};
  std::uint32_t to[7] = {};
  kit::gtk::ConvertToRgb24(from, to, 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(to[i], expected[i]) << i;
}

}  // namespace
