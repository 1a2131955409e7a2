// Gradient text: the text on white, every ink pixel recoloured by its column
// from black towards blue.
#include "effects/effects.h"

#include "kit/kit.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kMarkerInk = 0xAA0000;  // only marks the ink; never left in the result

}  // namespace

void DrawGradientText(LPCWSTR text) {
  kit::SetBackgroundColor(kWhite);
  kit::ClearTarget();
  IMAGE* saved = kit::CurrentTarget();

  LOGFONTW style;
  kit::GetTextStyle(&style);
  const int w = kit::TextWidth(text);
  const int h = kit::TextHeight(text);

  IMAGE* work = new IMAGE(w, h);
  kit::SelectTarget(work);
  kit::SetBackgroundColor(kWhite);
  kit::ClearTarget();
  kit::SetTextStyle(style);
  kit::SetTextColor(kMarkerInk);
  kit::DrawText(text);

  // A text that measures no width has no columns to shade (and no step):
  // the target stays plain white.
  if (w > 0) {
    const int step = 255 / w;
    int blue = 0;
    for (int x = 0; x < w; ++x) {
      const COLORREF shade = COLORREF(blue % 256) << 16;
      for (int y = 0; y < h; ++y)
        if (kit::ReadPixel(x, y) != kWhite) kit::WritePixel(x, y, shade);
      blue += step;
    }
  }

  kit::SelectTarget(saved);
  kit::DrawImage(0, 0, work, SRCCOPY);  // an image without pixels draws nothing
  delete work;
}
