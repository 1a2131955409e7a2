// SPDX-License-Identifier: MIT
#include "kit/display/dialogs.h"

#include <string>

#include "kit/display/backend.h"
#include "kit/utf.h"
#include "kit/display/window.h"
#include "win32/strings.h"

namespace {

// The dialogs run on the program's thread, one at a time.
DWORD g_dialogError = 0;

// The null test comes first, so a null owner counts as unowned even if the window handle is null
// too.
bool OwnedByWindow(HWND owner) { return owner && owner == kit::WindowHandle(); }

// The entry `index` (1-based) of a filter list "name\0pattern\0...\0".
void ReadFilter(LPCWSTR filter, DWORD index, kit::FileRequest* request) {
  if (!filter) return;
  LPCWSTR p = filter;
  // Each turn steps over a name and its pattern, each with its NUL; an empty name ends the list.
  // An index past the last entry leaves the request's filter fields as they were.
  for (DWORD entry = 1; *p; ++entry) {
    LPCWSTR name = p;
    p += lstrlenW(p) + 1;
    LPCWSTR pattern = p;
    if (!*pattern) return;
    p += lstrlenW(p) + 1;
    // Index 0 is taken as 1, the first entry.
    if (entry == (index ? index : 1)) {
      request->filterName = kit::FromNullTerminated(name);
      request->filterPattern = kit::FromNullTerminated(pattern);
      return;
    }
  }
}

BOOL ShowFileDialog(OPENFILENAMEW* dialog, bool save) {
  // Cleared first, so that a cancel reports 0 and not the previous dialog's error.
  g_dialogError = 0;
  if (!dialog || !dialog->lpstrFile || dialog->nMaxFile == 0) return FALSE;
  kit::FileRequest request;
  request.save = save;
  request.owned = OwnedByWindow(dialog->hwndOwner);
  request.initialPath = kit::FromNullTerminated(dialog->lpstrFile);
  ReadFilter(dialog->lpstrFilter, dialog->nFilterIndex, &request);
  request.mustExist = dialog->Flags & OFN_FILEMUSTEXIST;
  request.confirmOverwrite = dialog->Flags & OFN_OVERWRITEPROMPT;

  std::u16string path;
  if (!kit::CurrentBackend().ChooseFile(request, &path)) return FALSE;
  // The 1 is for the NUL: with nMaxFile 260, a path of 259 units fits and one of 260 does not.
  // Testing before the copy keeps the caller's proposed path intact on failure.
  if (path.size() + 1 > dialog->nMaxFile) {  // the path does not fit the caller's buffer
    g_dialogError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }

  path.copy(dialog->lpstrFile, path.size());
  // copy() writes no terminator.
  dialog->lpstrFile[path.size()] = u'\0';
  const std::size_t slash = path.find_last_of(u'/');
  const std::size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of(u'.');
  dialog->nFileOffset = WORD(nameStart);
  // A dot counts only inside the file name. "/home/a/pic.png" gives name offset 8 and extension
  // offset 12; "/a.b/pic" gives 5 and 0, as its dot belongs to the folder.
  dialog->nFileExtension = WORD(dot != std::u16string::npos && dot >= nameStart ? dot + 1 : 0);
  const std::u16string name = path.substr(nameStart);
  // The title is optional: one that does not fit is left unwritten and the call still succeeds.
  if (dialog->lpstrFileTitle && name.size() + 1 <= dialog->nMaxFileTitle) {
    name.copy(dialog->lpstrFileTitle, name.size());
    dialog->lpstrFileTitle[name.size()] = u'\0';
  }
  return TRUE;
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // The low four bits of `type` hold the button set; the icon and other flags above them are
  // ignored.
  const auto buttons = (type & 0xF) == MB_OKCANCEL ? kit::MessageButtons::OkCancel : kit::MessageButtons::Ok;
  const auto answer = kit::CurrentBackend().MessageBox(kit::FromNullTerminated(text), kit::FromNullTerminated(caption),
                                                       buttons, OwnedByWindow(owner));
  return answer == kit::MessageAnswer::Ok ? IDOK : IDCANCEL;
}

BOOL GetOpenFileNameW(OPENFILENAMEW* dialog) { return ShowFileDialog(dialog, false); }
BOOL GetSaveFileNameW(OPENFILENAMEW* dialog) { return ShowFileDialog(dialog, true); }

DWORD CommDlgExtendedError() { return g_dialogError; }

HWND GetConsoleWindow() { return nullptr; }
