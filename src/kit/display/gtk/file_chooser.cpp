// SPDX-License-Identifier: MIT
// The open and save dialogs. Without an owner the chooser is not modal and
// lives in a window group of its own, so that neither it nor a question it
// asks blocks the graphics window: that can still be closed, which ends the
// process.
#include <string>

#include "kit/display/gtk/dialogs.h"
#include "kit/display/gtk/file_filter.h"
#include "kit/display/gtk/window_thread.h"
#include "kit/utf.h"

#include <gdk/gdkwayland.h>

namespace kit::gtk {
namespace {

struct FileChooser {
  GtkWindow* owner = nullptr;
  bool mustExist = false;
  FileAnswer* answer = nullptr;
  Call* call = nullptr;
};

// GTK's own words, in GTK's language (the user's locale), as the rest of
// the chooser speaks it: its buttons and its question before replacing a
// file are not the program's to word.
const char* GtkWords(const char* english) { return g_dgettext("gtk30", english); }

std::string CurrentFolder() {
  gchar* cwd = g_get_current_dir();
  std::string folder = cwd;
  g_free(cwd);
  return folder;
}

// A question or notice over the chooser, answered before the chooser goes on.
gint AskOverChooser(GtkWindow* chooser, GtkMessageType type, const std::string& text, const char* title,
                    const char* cancel, const char* accept) {
  GtkWidget* dialog = gtk_message_dialog_new(chooser, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", text.c_str());
  if (GtkWindowGroup* group = gtk_window_get_group(chooser)) gtk_window_group_add_window(group, GTK_WINDOW(dialog));
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  GiveCloseButton(GTK_WINDOW(dialog), title);
  if (cancel) gtk_dialog_add_button(GTK_DIALOG(dialog), cancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), accept, GTK_RESPONSE_ACCEPT);
  // Replacing a file is never the default.
  const gint byDefault = cancel ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT;
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), byDefault);
  AnswerWhenDestroyed(dialog);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), byDefault));
  gtk_window_present(GTK_WINDOW(dialog));
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  DestroyDialog(dialog);
  gtk_window_present(chooser);
  return response;
}

std::string DisplayName(const char* path) {
  gchar* name = g_filename_display_basename(path);
  std::string text = name;
  g_free(name);
  return text;
}

GtkFileChooserConfirmation OnConfirmOverwrite(GtkFileChooser* chooser, gpointer) {
  gchar* path = gtk_file_chooser_get_filename(chooser);
  if (!path) return GTK_FILE_CHOOSER_CONFIRMATION_SELECT_AGAIN;
  gchar* text = g_strdup_printf(GtkWords("A file named “%s” already exists.  Do you want to replace it?"),
                                DisplayName(path).c_str());
  g_free(path);
  const std::string title = Word(Words().replaceTitle, "Confirm Overwrite");
  const gint response = AskOverChooser(GTK_WINDOW(chooser), GTK_MESSAGE_QUESTION, text, title.c_str(),
                                       GtkWords("_Cancel"), GtkWords("_Replace"));
  g_free(text);
  return response == GTK_RESPONSE_ACCEPT ? GTK_FILE_CHOOSER_CONFIRMATION_ACCEPT_FILENAME
                                         : GTK_FILE_CHOOSER_CONFIRMATION_SELECT_AGAIN;
}

void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* chooser = static_cast<FileChooser*>(data);
  gchar* path = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
  if (path && chooser->mustExist && !MayBeOpened(path)) {
    // Only an existing file will do: say so and let the user choose again.
    AskOverChooser(GTK_WINDOW(dialog), GTK_MESSAGE_WARNING, WithName(Words().notFound, DisplayName(path)),
                   Word(Words().openTitle, "Open").c_str(), nullptr, Word(Words().ok, "_OK").c_str());
    g_free(path);
    g_signal_stop_emission_by_name(dialog, "response");
    return;
  }
  if (path && !g_utf8_validate(path, -1, nullptr)) {
    // The program keeps paths as UTF-16: a name in another encoding would
    // come back as a different file.
    AskOverChooser(GTK_WINDOW(dialog), GTK_MESSAGE_WARNING, WithName(Words().unreadableName, DisplayName(path)),
                   Word(Words().unreadableNameTitle, "File Name").c_str(), nullptr, Word(Words().ok, "_OK").c_str());
    g_free(path);
    g_signal_stop_emission_by_name(dialog, "response");
    return;
  }
  chooser->answer->chosen = path != nullptr;
  if (path) chooser->answer->path = ToUtf16(path);
  g_free(path);
  Call* call = chooser->call;
  CloseDialog(GTK_WIDGET(dialog), chooser->owner);  // frees `chooser`
  RemoveMadeFolders();
  call->Finish();
}

void AddFilter(GtkFileChooser* chooser, const FileRequest& request) {
  const std::vector<std::string> globs = FilterGlobs(ToUtf8(request.filterPattern));
  if (globs.empty()) return;
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, ToUtf8(request.filterName).c_str());
  for (const std::string& glob : globs) gtk_file_filter_add_pattern(filter, glob.c_str());
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  gtk_file_chooser_set_filter(chooser, filter);
}

void Propose(GtkFileChooser* chooser, const FileRequest& request) {
  const Proposal proposal = ProposeFile(ToUtf8(request.initialPath), CurrentFolder());
  gtk_file_chooser_set_current_folder(chooser, proposal.folder.c_str());
  if (request.save) {
    if (!proposal.name.empty()) gtk_file_chooser_set_current_name(chooser, proposal.name.c_str());
  } else if (proposal.exists) {
    const std::string file = proposal.folder + "/" + proposal.name;
    gtk_file_chooser_select_filename(chooser, file.c_str());
  }
}

}  // namespace

void ShowFileChooser(GtkWindow* owner, const FileRequest& request, FileAnswer* answer, Call* call) {
  auto* chooser = new FileChooser{owner, !request.save && request.mustExist, answer, call};
  const bool save = request.save;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      (save ? Word(Words().saveTitle, "Save File") : Word(Words().openTitle, "Open File")).c_str(), owner, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      GtkWords("_Cancel"), GTK_RESPONSE_CANCEL, GtkWords(save ? "_Save" : "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
  g_object_set_data_full(G_OBJECT(dialog), "textfx-file-chooser", chooser,
                         [](gpointer p) { delete static_cast<FileChooser*>(p); });
  GtkWindow* window = GTK_WINDOW(dialog);
  if (owner) {
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_destroy_with_parent(window, TRUE);
  } else {
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, window);
    g_object_unref(group);  // the window holds it
    // A tiling Wayland compositor (sway) tiles a toplevel without a parent
    // under the floating graphics window, which then hides the middle of it.
    // There a parent only places the chooser: it floats over the window,
    // which stays usable (it is neither modal nor in the chooser's group).
    // X11 window managers place an ownerless dialog well, and there the hint
    // would make the window its owner.
    if (GtkWindow* main = MainWindow(); main && GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(dialog)))
      gtk_window_set_transient_for(window, main);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

  GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(files, TRUE);
  AddFilter(files, request);
  Propose(files, request);
  if (save && request.confirmOverwrite) {
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    g_signal_connect(dialog, "confirm-overwrite", G_CALLBACK(OnConfirmOverwrite), nullptr);
  }

  g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), chooser);
  AnswerWhenDestroyed(dialog);
  gtk_widget_show_all(dialog);
  gtk_window_present(window);
}

}  // namespace kit::gtk
