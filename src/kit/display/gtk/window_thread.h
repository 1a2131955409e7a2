// SPDX-License-Identifier: MIT
// The GTK thread and the graphics window it serves. Everything here but
// StartWindowThread runs on the GTK thread.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "kit/error.h"

namespace kit::gtk {

// Starts GTK on a thread of its own and shows the window with `title`;
// returns once its first frame is on screen. Without a display, returns
// false with the reason (NoDisplay, DisplayFailed, NoFirstFrame) and no
// thread is left behind; when the thread cannot be made, NoThreadLeft.
bool StartWindowThread(const std::string& title, Error* error);

GtkWindow* MainWindow();
// Gives the window the focus again, e.g. when a dialog it owned has closed.
void PresentMainWindow();

// The busy cursor over the window (or the usual one again).
void ShowBusyCursor(bool busy);

// Removes the folders GTK made for itself (the user's data folder, the
// folder of GTK's bookmarks) that were missing at start-up and are empty:
// called when a file chooser has closed, and done on every early end.
void RemoveMadeFolders();

// Ends the process with status 0 at once, whatever the program's thread is
// doing: stdio flushed, the terminal put back, no static destructors run.
[[noreturn]] void EndProcess();

}  // namespace kit::gtk
