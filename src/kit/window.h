// The graphics window and the kit's dialogs, as the program calls them.
#pragma once

#include "win32/types.h"

namespace kit {

// Opens the window (640 x 480 drawing area, made current) and returns once it
// is shown. With no display, says so on stderr and exits with status 1.
HWND OpenWindow(int width, int height, int flags = 0);
HWND WindowHandle();

// Modal text input into `dest` (at most capacity - 1 units and a NUL).
// Returns true when confirmed; otherwise `dest` is left as it was.
bool InputBox(LPWSTR dest, int capacity, LPCWSTR prompt = nullptr, LPCWSTR title = nullptr,
              LPCWSTR initial = nullptr, int width = 0, int height = 0, bool okOnly = true);

// The busy cursor over the window while `busy` (loading, drawing or saving a
// picture); the window keeps showing frames and can be closed meanwhile.
void SetBusy(bool busy);

// Blocks for good; closing the window ends the process.
[[noreturn]] void WaitForever();

}  // namespace kit
