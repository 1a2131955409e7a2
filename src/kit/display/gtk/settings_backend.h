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
// before GTK starts. Where the reading backend makes a folder as it starts
// (the key file backend's), `noteFolder` is told its path first.
void ReadSettingsWriteNone(void (*noteFolder)(const std::string& path));

}  // namespace kit::gtk
