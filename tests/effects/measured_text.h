// SPDX-License-Identifier: MIT
// Texts for the effect tests, chosen by measuring in the current target's
// text style rather than by trusting any font's widths.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kit/kit.h"

// Up to `count` different characters that draw ink and measure exactly
// `width` pixels in the current target's text style (fewer if the fonts
// have fewer).
std::u16string InkedCharacters(int width, std::size_t count = 1);

// A text of inked characters that measures exactly `width` pixels in the
// current target's style: mostly the commonest width, the rest made up by
// narrower characters. Empty if the fonts cannot make it.
std::u16string TextOfWidth(int width);

// The text drawn at (0, 0) in the current target's style, white ink on
// black, on an image of exactly the text's cell.
IMAGE InkOf(const std::u16string& text);

// A copy of a canvas's pixels (the window's, say) as an image.
IMAGE Snapshot(const kit::Canvas& canvas);

// Every pixel of `actual` inside `expected`'s rectangle, placed at
// (left, top), equals `expected`; the first mismatches are named.
::testing::AssertionResult SamePixels(const kit::Canvas& expected, const kit::Canvas& actual, int left = 0,
                                      int top = 0);

// Runs `draw` with `image` as the target and selects the previous one again.
template <class Draw>
void DrawOn(IMAGE& image, Draw&& draw) {
  IMAGE* previous = kit::CurrentTarget();
  kit::SelectTarget(&image);
  draw();
  kit::SelectTarget(previous);
}
