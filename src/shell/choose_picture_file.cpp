// SPDX-License-Identifier: MIT
#include "shell/choose_picture_file.h"

#include "kit/display/dialogs.h"

namespace {

constexpr DWORD kPathCapacity = 256;

// The last chosen path; it is also the next dialog's proposed file, so the
// save dialog offers the picture that was opened.
WCHAR g_path[kPathCapacity];
const WCHAR g_empty[] = u"";
const WCHAR g_filter[] = u"PictureFile (*.*)\0*.*\0";

}  // namespace

kit::ErrorOr<LPCWSTR> ChoosePictureFile(bool save) {
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = GetConsoleWindow();
  dialog.lpstrFilter = g_filter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = g_path;
  dialog.nMaxFile = kPathCapacity;
  // Opening needs a file that exists. Saving must be able to name a new file,
  // and asks before it replaces one.
  dialog.Flags = save ? OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT
                      : OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;

  const BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  if (chosen) return g_path;
  // A path too long for the buffer is a choice that cannot be used, not a cancel.
  if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
    return kit::Error::From(kit::ErrorKind::NameTooLong);
  return g_empty;
}
