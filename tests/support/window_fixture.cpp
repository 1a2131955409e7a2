// SPDX-License-Identifier: MIT
#include "support/window_fixture.h"

void FreshWindow::ResetWindow() {
  kit::SelectTarget(nullptr);
  kit::Canvas& window = kit::WindowCanvas();
  window.state = kit::DrawState{};
  // Widening the width first keeps the product out of int arithmetic.
  kit::FillPixels(window.pixels(), std::size_t(window.width()) * window.height(), 0);
}

int CountOther(const kit::Canvas& canvas, COLORREF color, int left, int top, int right, int bottom) {
  // A negative edge means the canvas's own; right and bottom are exclusive, so 0 to 10 covers ten
  // columns.
  if (right < 0) right = canvas.width();
  if (bottom < 0) bottom = canvas.height();
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += canvas.at(x, y) != color;
  return n;
}
