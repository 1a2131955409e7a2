// Message boxes and the common file dialogs: the Win32 names; the kit's display shows them.
#pragma once

#include "win32/types.h"

// MessageBoxW
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// A modal message box; owned by (and disabling) the graphics window when
// `owner` is its handle. Returns IDOK or IDCANCEL.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The common file dialogs.
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;        // pairs of NUL-terminated strings, ended by one more NUL
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;         // 1-based
  LPWSTR lpstrFile;           // in: the proposed file; out: the chosen full path
  DWORD nMaxFile;             // lpstrFile's capacity in UTF-16 units
  LPWSTR lpstrFileTitle;      // out: the chosen file's name without its folder
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};

// Non-zero when a file was chosen and its path fits in lpstrFile; zero on
// cancel or failure, lpstrFile then left as it was.
BOOL GetOpenFileNameW(OPENFILENAMEW* dialog);
BOOL GetSaveFileNameW(OPENFILENAMEW* dialog);

// Why the last file dialog returned zero: 0 for a cancel, FNERR_BUFFERTOOSMALL
// for a chosen path that did not fit lpstrFile.
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
DWORD CommDlgExtendedError();

// The console's own window: a terminal is not the program's window on this
// system, so there is none (nullptr).
HWND GetConsoleWindow();
