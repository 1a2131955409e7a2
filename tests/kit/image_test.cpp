/*
 * Checks that a fresh 3 x 2 image holds only zero pixels and starts with a black background and
 * white text.
 */
#include <gtest/gtest.h>

#include "kit/graphics.h"

TEST(Image, NewImageIsBlackWithDefaultState) {
  IMAGE image(3, 2);
  EXPECT_EQ(image.width(), 3);
  EXPECT_EQ(image.height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(image.at(x, y), 0u);
  EXPECT_EQ(image.state.background, 0u);
  EXPECT_EQ(image.state.text, 0xFFFFFFu);
}
