// The program's icon for its window and dialogs.
#pragma once

namespace kit::gtk {

// Names the program's windows after its desktop entry (the X11 window class,
// the Wayland app id), so that a desktop finds the entry and its icon for
// them, and makes the program's icon the default of every window GTK opens
// from now on: the installed theme's icon when there is one, else the copy
// built into the program. Runs on the GTK thread, after gtk_init and before
// the first window.
void UseAppIdentity();

}  // namespace kit::gtk
