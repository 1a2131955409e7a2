// The open and save dialogs for picture files.
#pragma once

#include "win32/types.h"

// Shows the save dialog when `save`, else the open dialog. Returns the chosen
// full path, or an empty string when nothing was chosen. The result stays
// valid for the rest of the run (until the next confirmed dialog).
LPCWSTR ChoosePictureFile(bool save);
