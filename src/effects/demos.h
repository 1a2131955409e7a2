// The demos of keys 1 and 3: ask for a text, then draw it.
#pragma once

#include "win32/types.h"

// `text` is the program's text buffer (kTextCapacity units, all zero).
void RunGradientDemo(LPWSTR text);
void Run3DDemo(LPWSTR text);
