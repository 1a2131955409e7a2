// SPDX-License-Identifier: MIT
// A Win32 filter pattern and proposed file in the terms of GTK's chooser.
#pragma once

#include <string>
#include <vector>

namespace kit::gtk {

// The shell globs of a filter pattern such as "*.png;*.jpg". "*.*" stands
// for every file, also one without a dot, as it does on Windows.
std::vector<std::string> FilterGlobs(const std::string& pattern);

// Where a chooser starts from the proposed path (UTF-8, may be empty or
// relative to `cwd`): its folder, and the file to select or name.
struct Proposal {
  std::string folder;  // absolute; `cwd` when the proposal's folder does not exist
  std::string name;    // the file's name, empty when there is none
  bool exists = false; // the proposed file exists as a regular file
};
Proposal ProposeFile(const std::string& path, const std::string& cwd);

// Whether the open dialog takes `path`: anything that exists and is not a
// folder. A FIFO or a device is the loader's to refuse, with its reason.
bool MayBeOpened(const std::string& path);

}  // namespace kit::gtk
