// SPDX-License-Identifier: MIT
// Gradient text: the text on white, every ink pixel recoloured by its column
// from black towards blue.
#include "effects/effects.h"

#include "kit/kit.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kMarkerInk = 0xAA0000;  // only marks the ink; never left in the result

// The text on white in `work`, its ink shaded by column.
void DrawShadedText(IMAGE* work, LPCWSTR text, const LOGFONTW& style) {
  const kit::TargetSaver saver;
  kit::SelectTarget(work);
  kit::SetBackgroundColor(kWhite);
  kit::ClearTarget();
  kit::SetTextStyle(style);
  kit::SetTextColor(kMarkerInk);
  kit::DrawText(text);

  // A text that measures no width has no columns to shade (and no step):
  // the target stays plain white.
  const int w = work->width(), h = work->height();
  if (w <= 0) return;
  const int step = 255 / w;
  int blue = 0;
  for (int x = 0; x < w; ++x) {
    const COLORREF shade = COLORREF(blue % 256) << 16;
    for (int y = 0; y < h; ++y)
      if (kit::ReadPixel(x, y) != kWhite) kit::WritePixel(x, y, shade);
    blue += step;
  }
}

}  // namespace

kit::ErrorOr<void> DrawGradientText(LPCWSTR text) {
  kit::SetBackgroundColor(kWhite);
  kit::ClearTarget();

  LOGFONTW style;
  kit::GetTextStyle(&style);
  const int w = kit::TextWidth(text), h = kit::TextHeight(text);
  IMAGE work(w, h);
  if (w > 0 && h > 0 && work.width() == 0)
    return kit::Error::From(kit::ErrorKind::OutOfMemory);
  DrawShadedText(&work, text, style);
  kit::DrawImage(0, 0, &work, SRCCOPY);  // an image without pixels draws nothing
  return {};
}
