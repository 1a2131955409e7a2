// SPDX-License-Identifier: MIT
// Drawing operations. Each acts on the current target with that target's own
// drawing state (see target.h).
#pragma once

#include "kit/target.h"
#include "win32/types.h"

class IMAGE;

namespace kit {

constexpr COLORREF kOutside = 0xFFFFFFFF;  // what ReadPixel gives outside the target

void SetBackgroundColor(COLORREF color);
void SetTextColor(COLORREF color);
COLORREF BackgroundColor();
COLORREF TextColor();
// Whether character cells are filled with the background colour (the default).
void SetOpaqueText(bool opaque);

// Fills the target with its background colour; the position becomes (0, 0).
void ClearTarget();

void MoveTo(int x, int y);
int CurrentX();
int CurrentY();
int TargetWidth();
int TargetHeight();

// Copies all of `image` onto the target with its top-left corner at (x, y);
// what falls outside the target is cut off. Only SRCCOPY is supported.
void DrawImage(int x, int y, const IMAGE* image, DWORD rop = SRCCOPY);

// Copies `image` onto the target as above; an image of the target's size
// put at (0, 0) hands its pixels over instead, and is left 0 x 0.
void DrawImage(int x, int y, IMAGE&& image, DWORD rop = SRCCOPY);

namespace detail {
// The long ways of ReadPixel and WritePixel, for a guarded() target: the
// window under its lock, or an image that shares its pixels (a write makes
// them its own first). Both inline paths test the same condition, so that a
// loop of reads and writes is compiled once for the plain case, with nothing
// to reload after a store (the kit's pixel pass took 1.7 times as long when
// the read tested only for the window).
COLORREF ReadGuardedPixel(int x, int y);
void WriteGuardedPixel(int x, int y, COLORREF color);
}  // namespace detail

// The pixel at (x, y), or kOutside beyond the target.
inline COLORREF ReadPixel(int x, int y) {
  const Canvas* t = detail::g_target;
  if (t->guarded()) [[unlikely]]
    return detail::ReadGuardedPixel(x, y);
  return t->contains(x, y) ? t->at(x, y) : kOutside;
}

// Sets the pixel at (x, y); a point outside the target is ignored.
inline void WritePixel(int x, int y, COLORREF color) {
  Canvas* t = detail::g_target;
  if (t->guarded()) [[unlikely]] {
    detail::WriteGuardedPixel(x, y, color);
    return;
  }
  if (t->contains(x, y)) t->ownedAt(x, y) = color & 0xFFFFFF;
}

}  // namespace kit
