// SPDX-License-Identifier: MIT
// Window keys in the codes the console key read gives for them.
#pragma once

#include <gtk/gtk.h>

namespace kit::gtk {

// The code for a key press in the window, or -1 for a key that gives none (a
// modifier alone, a dead key, a key without a character such as Print).
//   a character      its code; a non-ASCII one the first byte of its UTF-8 form
//   Ctrl+letter      the control code (Ctrl+C = 3)
//   Enter 13, Escape 27, Backspace 8, Tab 9
//   arrows, Home, End, Insert, Delete, Page Up/Down   0xE0
//   F1..F12          0
int ConsoleKeyCode(guint keyval, GdkModifierType state);

}  // namespace kit::gtk
