// SPDX-License-Identifier: MIT
// Brings the window's framebuffer to the screen: every 17 ms, if the
// framebuffer changed, it is copied (under the kit's lock) into a cairo
// surface that the drawing area paints, scaled by whole pixels on a HiDPI
// screen.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "win32/types.h"

namespace kit::gtk {

// COLORREF (0x00BBGGRR) to cairo RGB24 (0x00RRGGBB in a native 32-bit word).
void ConvertToRgb24(const COLORREF* from, std::uint32_t* to, std::size_t count);

// Starts presenting into `area` (a 640 x 480 drawing area, not yet shown).
// `firstFrame` runs once, on the GTK thread, when the first frame is on the
// display server's screen.
void StartPresenter(GtkWidget* area, std::function<void()> firstFrame);

}  // namespace kit::gtk
