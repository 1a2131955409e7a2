// SPDX-License-Identifier: MIT
// The kit's entry points tell an allocation that fails as OutOfMemory: no
// std::bad_alloc gets out to the caller.
#pragma once

#include <new>

#include "kit/error.h"

namespace kit::picture {

// `work()`'s result, or OutOfMemory when it runs out of memory.
template <typename Work>
auto OutOfMemoryTold(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return Error::From(ErrorKind::OutOfMemory);
  }
}

}  // namespace kit::picture
