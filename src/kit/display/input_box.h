// SPDX-License-Identifier: MIT
// The input box: a modal line of text owned by the window.
#pragma once

#include "win32/types.h"

namespace kit {

// Modal text input into `dest` (at most capacity - 1 units and a NUL).
// Returns true when confirmed; otherwise `dest` is left as it was.
bool InputBox(LPWSTR dest, int capacity, LPCWSTR prompt = nullptr, LPCWSTR title = nullptr,
              LPCWSTR initial = nullptr, int width = 0, int height = 0, bool okOnly = true);

}  // namespace kit
