// SPDX-License-Identifier: MIT
// Message boxes and the common file dialogs: the Win32 names of their flags,
// answers and request (kit/display/dialogs.h shows them).
#pragma once

#include "win32/types.h"

// MessageBoxW
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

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

// Why the last file dialog returned zero: 0 for a cancel, FNERR_BUFFERTOOSMALL
// for a chosen path that did not fit lpstrFile.
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
