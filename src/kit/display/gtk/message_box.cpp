// SPDX-License-Identifier: MIT
// Message boxes: the caption as title, the text, OK and maybe Cancel (in the program's words).
// Return gives OK; Escape, the close button or a close request gives
// Cancel (OK for a box that only has OK).
#include "kit/display/gtk/dialogs.h"
#include "kit/utf.h"

// After the kit's headers: X's own names (BadRequest and the like) are macros.
#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

namespace kit::gtk {
namespace {

struct MessageBox {
  GtkWindow* owner = nullptr;
  MessageButtons buttons = MessageButtons::Ok;
  MessageAnswer* answer = nullptr;
  Call* call = nullptr;
};

// Another X client destroying a dialog's window: the dialog answers with
// GTK_RESPONSE_NONE, and whatever it does then with its window that is gone
// (its destruction) raises no X error. Seen before GDK translates the event:
// GDK would warn, then run the frame clock of a window that is gone.
GdkFilterReturn OnDialogXEvent(GdkXEvent* raw, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(raw);
  GtkWidget* dialog = GTK_WIDGET(data);
  GdkWindow* window = gtk_widget_get_window(dialog);
  if (event->type != DestroyNotify || !window || event->xdestroywindow.window != GDK_WINDOW_XID(window))
    return GDK_FILTER_CONTINUE;
  GdkDisplay* display = gtk_widget_get_display(dialog);
  gdk_x11_display_error_trap_push(display);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_NONE);
  gdk_x11_display_error_trap_pop_ignored(display);
  return GDK_FILTER_REMOVE;
}

void WatchForDestruction(GtkWidget* dialog, gpointer) {
  GdkWindow* window = gtk_widget_get_window(dialog);
  if (GDK_IS_X11_WINDOW(window)) gdk_window_add_filter(window, OnDialogXEvent, dialog);
}

void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* box = static_cast<MessageBox*>(data);
  const bool ok = response == GTK_RESPONSE_OK || box->buttons == MessageButtons::Ok;
  *box->answer = ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
  Call* call = box->call;
  CloseDialog(GTK_WIDGET(dialog), box->owner);  // frees `box`
  call->Finish();
}

}  // namespace

void ShowMessageBox(GtkWindow* owner, const std::u16string& text, const std::u16string& caption,
                    MessageButtons buttons, MessageAnswer* answer, Call* call) {
  auto* box = new MessageBox{owner, buttons, answer, call};
  const bool okCancel = buttons == MessageButtons::OkCancel;
  GtkWidget* dialog = gtk_message_dialog_new(
      owner, owner ? GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT) : GtkDialogFlags(0),
      okCancel ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", ToUtf8(text).c_str());
  g_object_set_data_full(G_OBJECT(dialog), "textfx-message-box", box,
                         [](gpointer p) { delete static_cast<MessageBox*>(p); });
  GtkWindow* window = GTK_WINDOW(dialog);
  gtk_window_set_title(window, ToUtf8(caption).c_str());
  gtk_window_set_skip_taskbar_hint(window, owner != nullptr);
  if (!owner) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  GiveCloseButton(window, ToUtf8(caption));

  if (okCancel) gtk_dialog_add_button(GTK_DIALOG(dialog), Word(Words().cancel, "_Cancel").c_str(), GTK_RESPONSE_CANCEL);
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), Word(Words().ok, "_OK").c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  // Escape and close requests answer through the response; the box is
  // destroyed there, not by GTK's default.
  g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), box);
  AnswerWhenDestroyed(dialog);

  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(ok);
  gtk_window_present(window);
}

void GiveCloseButton(GtkWindow* box, const std::string& title) {
  // On Wayland GTK draws the title bar itself, and a message dialog's has
  // no close button: this one has, as a window manager's has on X11.
  if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(box)))) return;
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), title.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_widget_show(header);
  gtk_window_set_titlebar(box, header);
}

void AnswerWhenDestroyed(GtkWidget* dialog) {
  g_signal_connect_after(dialog, "realize", G_CALLBACK(WatchForDestruction), nullptr);
}

void DestroyDialog(GtkWidget* dialog) {
  // Its window may be gone already (see OnDialogXEvent).
  GdkDisplay* display = gtk_widget_get_display(dialog);
  const bool x11 = GDK_IS_X11_DISPLAY(display);
  if (x11) gdk_x11_display_error_trap_push(display);
  gtk_widget_destroy(dialog);
  if (x11) gdk_x11_display_error_trap_pop_ignored(display);
}

void CloseDialog(GtkWidget* dialog, GtkWindow* owner) {
  DestroyDialog(dialog);
  if (owner) gtk_window_present(owner);
}

}  // namespace kit::gtk
