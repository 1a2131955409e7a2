// SPDX-License-Identifier: MIT
// The input box's automatic size: a 357 x 93 drawing area, taller by as much
// as the prompt needs beyond 45 px when wrapped to the width less 90 px in
// Arial 14 px.
#pragma once

#include <string_view>

namespace kit::gtk {

struct BoxSize {
  int width;
  int height;
};

constexpr int kInputBoxWidth = 357;
constexpr int kInputBoxHeight = 93;
constexpr int kPromptRoom = 45;            // prompt height the base size already holds
constexpr int kButtonColumn = 90;          // width beside the prompt, for the button
constexpr int kPromptFontPixels = 14;
inline constexpr char kPromptFamily[] = "Arial";

// The prompt's height in pixels, wrapped to `wrapWidth`, in the prompt font.
int PromptHeight(std::string_view promptUtf8, int wrapWidth);

// The drawing area of a box asked for with `width` x `height` (0 x 0: automatic).
BoxSize InputBoxSize(std::string_view promptUtf8, int width, int height);

}  // namespace kit::gtk
