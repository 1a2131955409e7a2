// Picture-coloured text: copies of the text tiled over the picture's area,
// every ink pixel in the picture's colour there, everything else black.
#include "effects/effects.h"

#include <climits>
#include <cstdint>

#include "effects/text_tiling.h"
#include "kit/kit.h"
#include "win32/strings.h"

namespace {

// Before every draw: a position at or past the right edge starts a new line
// one text height further down.
void WrapStep(int lineHeight) {
  if (kit::CurrentX() < kit::TargetWidth()) return;
  const std::int64_t next = std::int64_t(kit::CurrentY()) + lineHeight;
  kit::MoveTo(0, next > INT_MAX ? INT_MAX : int(next));
}

// Lines only ever move down, so once the position is below the image every
// further copy would be cut off entirely.
bool BelowImage() { return kit::CurrentY() >= kit::TargetHeight(); }

}  // namespace

void DrawPictureText(IMAGE picture, LPCWSTR text, IMAGE* destination, bool wrap) {
  const kit::TargetSaver saver;
  IMAGE work(picture.width(), picture.height());
  kit::SelectTarget(&work);

  const int tw = kit::TextWidth(text);
  const int th = kit::TextHeight(text);
  // Nothing to tile with: the destination keeps what it has.
  if (tw <= 0 || th <= 0) return;

  const std::int64_t copies = CopiesToCover(kit::TargetWidth(), kit::TargetHeight(), tw, th);

  if (!wrap) {
    for (std::int64_t i = 0; i < copies; ++i) {
      WrapStep(th);
      if (BelowImage()) break;
      kit::DrawText(text);
    }
  } else {
    // Every copy is drawn one unit at a time, and the text runs on from line
    // to line: the line breaks fall wherever a unit reaches the right edge.
    const int length = lstrlenW(text);
    for (std::int64_t i = 0; i < copies && !BelowImage(); ++i) {
      for (int index = 0; index < length; ++index) {
        WrapStep(th);
        if (BelowImage()) break;
        kit::DrawChar(text[index]);
      }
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

  // No destination: the result has nowhere to go (and must not land on the
  // window, which selecting nullptr would make the target).
  if (destination) {
    kit::SelectTarget(destination);
    kit::DrawImage(0, 0, &work, SRCCOPY);
  }
}
