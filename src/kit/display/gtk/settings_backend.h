// SPDX-License-Identifier: MIT
// The user's desktop settings (GSettings), read as any GTK program reads
// them and never written: GIO's own choice of settings backend (dconf in a
// desktop session) answers every read, and what GTK writes (the file
// chooser's size, sort order and last folder) is kept in this process's
// memory instead.
#pragma once

#include <string>

namespace kit::gtk {

// Makes that backend GIO's default for the life of the process; called
// before GTK starts. Returns the folder the reading backend makes on start
// where it makes one (the key file backend's), or an empty string.
std::string ReadSettingsWriteNone();

}  // namespace kit::gtk
