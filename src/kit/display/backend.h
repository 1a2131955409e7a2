// SPDX-License-Identifier: MIT
// The display backend: what shows the window's framebuffer and runs the
// dialogs. The drawing core never sees more of the display than this.
#pragma once

#include <memory>
#include <string>

#include "kit/error.h"
#include "win32/types.h"

namespace kit {

struct InputRequest {
  std::u16string prompt;
  std::u16string title;  // empty: the owner's title
  std::u16string initial;
  int capacity = 0;      // UTF-16 units, the NUL included
  int width = 0;         // 0: automatic size
  int height = 0;
  bool okOnly = true;
};

enum class MessageButtons { Ok, OkCancel };
enum class MessageAnswer { Ok, Cancel };

struct FileRequest {
  bool save = false;
  bool owned = false;             // owned by the graphics window (else no parent)
  std::u16string initialPath;     // the proposed file, may be empty
  std::u16string filterName;      // e.g. "PictureFile (*.*)"
  std::u16string filterPattern;   // e.g. "*.*"
  bool mustExist = false;         // open: the file must exist
  bool confirmOverwrite = false;  // save: ask before replacing a file
};

// The words the backend's own dialogs say, given by the program when the
// window opens: the kit words none of its own. "{1}" stands for a file's
// name. Where a word is empty, GTK's own stands (in the user's language).
struct DialogWords {
  std::u16string ok, cancel;          // the buttons of the message and input boxes
  std::u16string openTitle, saveTitle;  // the file dialogs' titles
  std::u16string replaceTitle;         // the title of the question before a file is replaced
  std::u16string notFound;             // the notice when the file to open does not exist (titled openTitle)
  std::u16string unreadableName;       // the notice when a chosen name is not valid UTF-8
  std::u16string unreadableNameTitle;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Shows the window with the given title; returns once it is on screen.
  // Its dialogs say `words` from then on. Fails when there is no window to be
  // had: NoDisplay, DisplayModuleMissing, DisplayModuleBroken, DisplayFailed,
  // NoFirstFrame or NoThreadLeft.
  virtual ErrorOr<void> Open(const std::u16string& title, const DialogWords& words) = 0;
  virtual HWND Handle() = 0;
  virtual std::u16string Title() = 0;

  // Modal input box owned by the window. Returns true on OK with the text.
  virtual bool InputBox(const InputRequest& request, std::u16string* text) = 0;
  virtual MessageAnswer MessageBox(const std::u16string& text, const std::u16string& caption,
                                   MessageButtons buttons, bool owned) = 0;
  // Returns true with the chosen path on a confirmed choice.
  virtual bool ChooseFile(const FileRequest& request, std::u16string* path) = 0;

  // Says that the program is busy (a picture loads, draws or saves) or is
  // done with it. The window keeps showing frames and can be closed meanwhile.
  virtual void SetBusy(bool busy) = 0;

  // The program's last call: never returns (the window's closing ends the process).
  [[noreturn]] virtual void WaitForever() = 0;
};

// The backend of this executable: the GTK one in the program, the headless
// one in tests. Defined by whichever backend library the executable links.
std::unique_ptr<Backend> CreateBackend();

// The backend in use, created on first use.
Backend& CurrentBackend();

}  // namespace kit
