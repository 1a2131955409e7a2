// SPDX-License-Identifier: MIT
// Runs an operation on the current target, under the kit's lock when the
// target is the window. Internal to the kit.
#pragma once

#include "kit/target.h"

namespace kit::detail {

template <class Operation>
decltype(auto) OnTarget(bool changesPixels, Operation&& operation) {
  Canvas& target = *g_target;
  if (!target.isWindow()) return operation(target);
  DrawLock lock;
  if (changesPixels) MarkWindowDirty();
  return operation(target);
}

}  // namespace kit::detail
