// SPDX-License-Identifier: MIT
// The picture text drawn the straightforward way, copy by copy and pixel by pixel: what the renderer must match.
#include "effects/picture_text_reference.h"

#include <climits>
#include <cstdint>

#include "effects/text_tiling.h"
#include "kit/kit.h"
#include "win32/strings.h"

namespace {

// Before every draw: at or past the right edge, the next line.
void WrapStep(int lineHeight) {
  if (kit::CurrentX() < kit::TargetWidth()) return;
  const std::int64_t next = std::int64_t(kit::CurrentY()) + lineHeight;
  kit::MoveTo(0, next > INT_MAX ? INT_MAX : int(next));
}

}  // namespace

void ReferencePictureText(IMAGE picture, LPCWSTR text, IMAGE* destination, bool wrap) {
  const kit::TargetSaver saver;
  IMAGE work(picture.width(), picture.height());
  kit::SelectTarget(&work);
  const int tw = kit::TextWidth(text);
  const int th = kit::TextHeight(text);
  if (tw <= 0 || th <= 0) return;
  const std::int64_t copies = CopiesToCover(kit::TargetWidth(), kit::TargetHeight(), tw, th);
  if (!wrap) {
    for (std::int64_t i = 0; i < copies; ++i) {
      WrapStep(th);
      kit::DrawText(text);
    }
  } else {
    const int length = lstrlenW(text);
    int index = 0;
    for (std::int64_t i = 0; i < copies * length; ++i) {
      WrapStep(th);
      kit::DrawChar(text[index]);
      if (++index == length) index = 0;
    }
  }
  const int w = work.width(), h = work.height();
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      if (kit::ReadPixel(x, y) == 0) continue;
      kit::SelectTarget(&picture);
      const COLORREF c = kit::ReadPixel(x, y);
      kit::SelectTarget(&work);
      kit::WritePixel(x, y, c);
    }
  }
  if (destination) {
    kit::SelectTarget(destination);
    kit::DrawImage(0, 0, &work, SRCCOPY);
  }
}
