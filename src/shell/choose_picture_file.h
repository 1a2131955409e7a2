// SPDX-License-Identifier: MIT
// The open and save dialogs for picture files.
#pragma once

#include "kit/error.h"
#include "win32/types.h"

// Shows the save dialog when `save`, else the open dialog. Returns the chosen
// full path, or an empty string when nothing was chosen; NameTooLong when the
// chosen path does not fit the dialog's buffer (255 units). The result stays
// valid for the rest of the run (until the next confirmed dialog).
kit::ErrorOr<LPCWSTR> ChoosePictureFile(bool save);
