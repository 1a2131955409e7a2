// The one way every demo asks for its text.
#pragma once

#include "win32/types.h"

constexpr int kTextCapacity = 1024;  // UTF-16 units, the NUL included

// Asks for a text with `prompt` into `buffer` (kTextCapacity units); OK only.
void AskForText(LPWSTR buffer, LPCWSTR prompt);
