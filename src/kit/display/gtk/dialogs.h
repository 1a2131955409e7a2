// SPDX-License-Identifier: MIT
// The kit's dialogs, shown on the GTK thread. Each finishes its Call once the
// user has answered, after storing the answer where it was told to.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "kit/display/backend.h"
#include "kit/display/gtk/gtk_call.h"

namespace kit::gtk {

struct InputAnswer {
  bool confirmed = false;
  std::u16string text;
};
// Modal to `owner`, which cannot be used or closed meanwhile.
void ShowInputBox(GtkWindow* owner, const InputRequest& request, InputAnswer* answer, Call* call);

// Modal to `owner` when there is one.
void ShowMessageBox(GtkWindow* owner, const std::u16string& text, const std::u16string& caption,
                    MessageButtons buttons, MessageAnswer* answer, Call* call);

struct FileAnswer {
  bool chosen = false;
  std::u16string path;  // absolute
};
// Modal to `owner` when there is one; with none the graphics window stays usable.
void ShowFileChooser(GtkWindow* owner, const FileRequest& request, FileAnswer* answer, Call* call);

// The words the program gave for the dialogs (set before the GTK thread
// starts), one of them in UTF-8 or, where it gave none, GTK's own for
// `gtkEnglish` in the user's language, and a text with "{1}" replaced by `name`.
void SetDialogWords(const DialogWords& words);
const DialogWords& Words();
std::string Word(const std::u16string& given, const char* gtkEnglish);
std::string WithName(const std::u16string& text, const std::string& name);

// A close button in the title bar of `box` (titled `title`) where GTK draws
// that bar itself (Wayland); elsewhere the window manager gives it one.
void GiveCloseButton(GtkWindow* box, const std::string& title);

// Makes `dialog` (not shown yet) answer GTK_RESPONSE_NONE when another X
// client destroys its window, as a close request would have it answer.
void AnswerWhenDestroyed(GtkWidget* dialog);

// Destroys `dialog`, also when its window is gone already.
void DestroyDialog(GtkWidget* dialog);

// Closes a dialog once its answer is in: destroyed, and its owner brought back.
void CloseDialog(GtkWidget* dialog, GtkWindow* owner);

}  // namespace kit::gtk
