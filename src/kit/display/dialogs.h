// SPDX-License-Identifier: MIT
// Message boxes and the common file dialogs by their Win32 names, shown by the display backend.
#pragma once

#include "win32/dialogs.h"

// A modal message box; owned by (and disabling) the graphics window when
// `owner` is its handle. Returns IDOK or IDCANCEL.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Non-zero when a file was chosen and its path fits in lpstrFile; zero on
// cancel or failure, lpstrFile then left as it was.
BOOL GetOpenFileNameW(OPENFILENAMEW* dialog);
BOOL GetSaveFileNameW(OPENFILENAMEW* dialog);

// Why the last file dialog returned zero: 0 for a cancel, FNERR_BUFFERTOOSMALL
// for a chosen path that did not fit lpstrFile.
DWORD CommDlgExtendedError();

// The console's own window: a terminal is not the program's window on this
// system, so there is none (nullptr).
HWND GetConsoleWindow();
