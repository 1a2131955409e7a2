// SPDX-License-Identifier: MIT
// The program's icon for its window and dialogs.
#pragma once

namespace kit::gtk {

// Names the program's windows after its desktop entry (the X11 window class,
// the Wayland app id), so that a desktop finds the entry and its icon for
// them. Runs on the GTK thread, after gtk_init and before the first window.
void UseAppIdentity();

// Makes the program's icon that of every window GTK has opened and opens from
// now on: the installed theme's icon when there is one, else the copy built
// into the program. Runs on the GTK thread; the window's first frame does not
// wait for it (looking up the theme and decoding the icons take longer than
// the frame itself). Does its work once: later calls return at once.
void UseAppIcon();

}  // namespace kit::gtk
