// SPDX-License-Identifier: MIT
// Win32 string helpers on UTF-16 text.
#pragma once

#include "win32/types.h"

// Length in UTF-16 units before the terminating NUL; 0 for a null pointer.
inline int lstrlenW(LPCWSTR s) {
  if (!s) return 0;
  int n = 0;
  while (s[n]) ++n;
  return n;
}
