// SPDX-License-Identifier: MIT
// 3D text: the outline of the text in Impact 50, white on black, with every
// right-hand edge widened to four pixels; copied to (20, 20).
#include "effects/effects.h"

#include "effects/edge_outline.h"
#include "kit/kit.h"

kit::ErrorOr<void> Draw3DText(LPCWSTR text) {
  IMAGE work(0, 0);
  {
    const kit::TargetSaver saver;
    kit::SelectTarget(&work);
    kit::SetFont(50, 0, u"Impact");

    // Three spare columns take the widening of the text's last column.
    const int w = kit::TextWidth(text) + 3;
    const int h = kit::TextHeight(text) + 3;
    // Without pixels or an edge table there is nothing to show: draw nothing.
    if (!work.Resize(w, h)) return kit::Error::From(kit::ErrorKind::OutOfMemory);
    kit::DrawText(text);
    if (!DrawEdgeOutline(w, h)) return kit::Error::From(kit::ErrorKind::OutOfMemory);
  }
  kit::DrawImage(20, 20, &work, SRCCOPY);
  return {};
}
