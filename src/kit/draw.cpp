// SPDX-License-Identifier: MIT
#include "kit/draw.h"

#include <algorithm>
#include <cstring>

#include "kit/image.h"
#include "kit/on_target.h"

namespace kit {

using detail::OnTarget;

// Drawing on the current target, whose Canvas holds both the pixels and the state used with them.
// Setters and getters pass false to OnTarget, while the operations that change pixels pass true.
// The pixel functions in detail go to g_target directly and take the DrawLock only for the window.
// Colours are masked to 24 bits before they are stored, so a stored one can't be mistaken for
// kOutside.
void SetBackgroundColor(COLORREF color) {
  OnTarget(false, [&](Canvas& t) { t.state.background = color & 0xFFFFFF; });
}

void SetTextColor(COLORREF color) {
  OnTarget(false, [&](Canvas& t) { t.state.text = color & 0xFFFFFF; });
}

COLORREF BackgroundColor() {
  return OnTarget(false, [](Canvas& t) { return t.state.background; });
}

COLORREF TextColor() {
  return OnTarget(false, [](Canvas& t) { return t.state.text; });
}

void SetOpaqueText(bool opaque) {
  OnTarget(false, [&](Canvas& t) { t.state.opaqueText = opaque; });
}

void ClearTarget() {
  OnTarget(true, [](Canvas& t) {
    FillPixels(t.pixels(), std::size_t(t.width()) * std::size_t(t.height()), t.state.background);
    t.state.x = 0;
    t.state.y = 0;
  });
}

void MoveTo(int x, int y) {
  OnTarget(false, [&](Canvas& t) {
    t.state.x = x;
    t.state.y = y;
  });
}

int CurrentX() {
  return OnTarget(false, [](Canvas& t) { return t.state.x; });
}

int CurrentY() {
  return OnTarget(false, [](Canvas& t) { return t.state.y; });
}

int TargetWidth() {
  return OnTarget(false, [](Canvas& t) { return t.width(); });
}

int TargetHeight() {
  return OnTarget(false, [](Canvas& t) { return t.height(); });
}

void DrawImage(int x, int y, const IMAGE* image, DWORD rop) {
  if (!image || rop != SRCCOPY) return;
  OnTarget(true, [&](Canvas& t) {
    // The part of the image that lands inside the target.
    const int left = std::max(0, -x), top = std::max(0, -y);
    // The bounds are in image coordinates. An 8-wide image on a 10-wide target keeps columns 0 to
    // 4 at x = 5, and columns 3 to 7 at x = -3.
    const int right = std::min(image->width(), t.width() - x);
    const int bottom = std::min(image->height(), t.height() - y);
    if (left >= right || top >= bottom) return;
    const std::size_t bytes = std::size_t(right - left) * sizeof(COLORREF);
    if (&t == image) {  // onto itself at an offset: copy rows in an order that reads before it writes
      // Moving down starts at the bottom row: at y = 1, copying row 0 first would overwrite row 1
      // before it was read. At y = 0 each row overlaps only itself, which memmove handles.
      if (y > 0)
        for (int row = bottom - 1; row >= top; --row) std::memmove(t.row(y + row) + x + left, image->row(row) + left, bytes);
      else
        for (int row = top; row < bottom; ++row) std::memmove(t.row(y + row) + x + left, image->row(row) + left, bytes);
      return;
    }
    for (int row = top; row < bottom; ++row) std::memcpy(t.row(y + row) + x + left, image->row(row) + left, bytes);
  });
}

void DrawImage(int x, int y, IMAGE&& image, DWORD rop) {
  IMAGE* target = CurrentTarget();
  // Pixels are handed over only when the image would cover the target exactly, with nothing cut
  // off or left showing. An image that is itself the target takes the copying path.
  if (rop == SRCCOPY && target && target != &image && x == 0 && y == 0 && image.width() == target->width() &&
      image.height() == target->height() && image.width() > 0) {
    target->TakePixels(std::move(image));
    return;
  }
  // Passing the address picks the const IMAGE* overload, so this does not call itself.
  DrawImage(x, y, &image, rop);
}

namespace detail {

COLORREF ReadGuardedPixel(int x, int y) {
  const Canvas& t = *g_target;
  if (!t.isWindow()) return t.contains(x, y) ? t.at(x, y) : kOutside;
  // The lock is held through both the bounds test and the read.
  DrawLock lock;
  return t.contains(x, y) ? t.at(x, y) : kOutside;
}

void WriteGuardedPixel(int x, int y, COLORREF color) {
  Canvas& t = *g_target;
  if (!t.isWindow()) {
    if (t.contains(x, y)) t.at(x, y) = color & 0xFFFFFF;
    return;
  }
  DrawLock lock;
  // A point outside returns before MarkWindowDirty, so a write that changes nothing does not mark
  // the window.
  if (!t.contains(x, y)) return;
  t.at(x, y) = color & 0xFFFFFF;
  MarkWindowDirty();
}

}  // namespace detail
}  // namespace kit
