// SPDX-License-Identifier: MIT
// In-process access to the headless backend, for tests.
#pragma once

#include <string>
#include <vector>

#include "kit/display/backend.h"
#include "kit/display/headless/script.h"

namespace kit::headless {

// The script the backend answers from; tests may fill it before a dialog.
Script& ActiveScript();
// Every dialog shown so far, one line each (as written to the script's log).
std::vector<std::string>& DialogLog();
// The dialogs and the changes of the busy state in order; a dialog shown
// while busy is marked "(busy) ".
std::vector<std::string>& Timeline();
// The last file dialog asked for.
const FileRequest& LastFileRequest();

}  // namespace kit::headless
