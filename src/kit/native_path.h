// SPDX-License-Identifier: MIT
// File names for the system: the UTF-8 path for a UTF-16 one.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "win32/types.h"

namespace kit {

// The UTF-8 file name for a NUL-terminated UTF-16 path, or nothing when the
// path holds a lone surrogate (it names no file we could open or create).
std::optional<std::string> NativePath(LPCWSTR path);

}  // namespace kit
