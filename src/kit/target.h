// SPDX-License-Identifier: MIT
// The drawing target: the window's framebuffer or one IMAGE, and a guard
// that selects the saved target again however a scope is left.
#pragma once

#include "kit/framebuffer.h"

class IMAGE;

namespace kit {

// The image that is the target, or nullptr while the window is.
IMAGE* CurrentTarget();
// Selects `image`, or the window for nullptr. Copies or resets nothing.
void SelectTarget(IMAGE* image);

// Remembers the current target and selects it again when it goes out of
// scope, on every return path.
class TargetSaver {
 public:
  TargetSaver() : saved_(CurrentTarget()) {}
  ~TargetSaver() { SelectTarget(saved_); }
  TargetSaver(const TargetSaver&) = delete;
  TargetSaver& operator=(const TargetSaver&) = delete;

 private:
  IMAGE* saved_;
};

namespace detail {
extern Canvas* g_target;
}

}  // namespace kit
