// SPDX-License-Identifier: MIT
#include "kit/target.h"

#include "kit/image.h"

namespace kit {

namespace detail {
Canvas* g_target = &WindowCanvas();

// If `canvas` is the target, the window takes its place, so g_target does not keep pointing at it;
// for another canvas nothing changes.
void ForgetCanvas(const Canvas* canvas) {
  if (g_target == canvas) g_target = &WindowCanvas();
}
}  // namespace detail

IMAGE* CurrentTarget() {
  return detail::g_target->isWindow() ? nullptr : static_cast<IMAGE*>(detail::g_target);
}

void SelectTarget(IMAGE* image) {
  detail::g_target = image ? static_cast<Canvas*>(image) : &WindowCanvas();
}

}  // namespace kit
