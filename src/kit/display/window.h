// SPDX-License-Identifier: MIT
// The graphics window as the program calls it: opening it, its handle, and
// the final wait that only the window's closing ends.
#pragma once

#include "kit/display/backend.h"
#include "kit/error.h"
#include "kit/framebuffer.h"
#include "win32/types.h"

namespace kit {

// Opens the window, its drawing area the kit's framebuffer (made current),
// and returns once it is shown. The framebuffer has one size: a request for
// any other, like a missing display, is told on stderr and ends the process
// with status 1. No flags are defined; any value is accepted.
HWND OpenWindow(int width = kWindowWidth, int height = kWindowHeight, int flags = 0);

// The same, with the reason the window cannot open returned instead of told
// (NoDisplay, DisplayModuleMissing, DisplayModuleBroken, DisplayFailed,
// OutOfMemory; BadRequest for another size), for a caller that tells it in
// its own words, and with the words its dialogs say. After a failure the
// process should end with EndProcessNow: the display's thread may be left
// inside the toolkit.
ErrorOr<HWND> TryOpenWindow(int width = kWindowWidth, int height = kWindowHeight, const DialogWords& words = {});
HWND WindowHandle();

// The busy cursor over the window while `busy` (loading, drawing or saving a
// picture); the window keeps showing frames and can be closed meanwhile.
void SetBusy(bool busy);

// Blocks for good; closing the window ends the process.
[[noreturn]] void WaitForever();

}  // namespace kit
