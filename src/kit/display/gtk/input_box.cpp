// SPDX-License-Identifier: MIT
// The input box: a prompt, a one-line entry and the button OK (and Cancel
// when asked for), in the program's words. Escape and close requests do not end it unless it
// has a Cancel button.
#include <algorithm>
#include <cstring>
#include <string>

#include "kit/display/gtk/dialogs.h"
#include "kit/display/gtk/input_box_size.h"
#include "kit/display/gtk/input_limit.h"
#include "kit/utf.h"

namespace kit::gtk {
namespace {

struct InputBox {
  GtkWindow* owner = nullptr;
  GtkWidget* entry = nullptr;
  std::size_t limit = 0;  // UTF-16 units
  bool canCancel = false;
  InputAnswer* answer = nullptr;
  Call* call = nullptr;
};

// Keeps the entry within the limit: an insertion (typed, pasted, committed by
// an input method) is cut to the whole characters that still fit.
void OnInsertText(GtkEditable* editable, const gchar* text, gint length, gint* position, gpointer data) {
  auto* box = static_cast<InputBox*>(data);
  const std::string_view insert(text, length < 0 ? std::strlen(text) : std::size_t(length));
  const std::size_t used = Utf16Units(gtk_entry_get_text(GTK_ENTRY(editable)));
  const std::size_t room = box->limit > used ? box->limit - used : 0;
  const std::size_t keep = FittingPrefix(insert, room);
  if (keep == insert.size()) return;

  g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(OnInsertText), data);
  if (keep > 0) gtk_editable_insert_text(editable, text, gint(keep), position);
  g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(OnInsertText), data);
  g_signal_stop_emission_by_name(editable, "insert-text");
  gtk_widget_error_bell(GTK_WIDGET(editable));
}

void Answer(GtkWidget* dialog, InputBox* box, bool confirmed) {
  box->answer->confirmed = confirmed;
  if (confirmed) box->answer->text = ToUtf16(gtk_entry_get_text(GTK_ENTRY(box->entry)));
  Call* call = box->call;
  CloseDialog(dialog, box->owner);  // frees `box`
  call->Finish();
}

void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* box = static_cast<InputBox*>(data);
  if (response == GTK_RESPONSE_OK)
    Answer(GTK_WIDGET(dialog), box, true);
  else if (box->canCancel || response == GTK_RESPONSE_NONE)
    Answer(GTK_WIDGET(dialog), box, false);
  // Otherwise (Escape, a close request): the box stays. Only a box whose
  // window another client destroyed ends without OK then, and leaves the
  // text as it was.
}

void RespondOk(GtkWidget*, gpointer dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK); }
void RespondCancel(GtkWidget*, gpointer dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); }

GtkWidget* PromptLabel(const std::string& prompt, int wrapWidth) {
  GtkWidget* label = gtk_label_new(prompt.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_yalign(GTK_LABEL(label), 0);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);  // let the size request set the width
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_family_new(kPromptFamily));
  pango_attr_list_insert(attributes, pango_attr_size_new_absolute(kPromptFontPixels * PANGO_SCALE));
  gtk_label_set_attributes(GTK_LABEL(label), attributes);
  pango_attr_list_unref(attributes);
  gtk_widget_set_size_request(label, wrapWidth, -1);
  gtk_widget_set_valign(label, GTK_ALIGN_START);
  gtk_widget_set_vexpand(label, TRUE);
  return label;
}

// The frame GTK draws inside a window's edges where it draws its own title
// bar without shadows (X11 without a compositor): the theme's border and
// padding of a solid frame. Elsewhere (Wayland, a compositing X11) the
// window's edges are its content's, and its shadow and outline, outside
// them, are not always shown (sway crops a window to its edges).
GtkBorder SolidFrame(GtkWidget* window) {
  GtkWidgetPath* path = gtk_widget_path_copy(gtk_widget_get_path(window));
  gtk_widget_path_iter_remove_class(path, -1, "csd");
  gtk_widget_path_iter_add_class(path, -1, "solid-csd");
  gtk_widget_path_append_type(path, G_TYPE_NONE);
  gtk_widget_path_iter_set_object_name(path, -1, "decoration");
  GtkStyleContext* style = gtk_style_context_new();
  gtk_style_context_set_screen(style, gtk_widget_get_screen(window));
  gtk_style_context_set_path(style, path);
  GtkBorder border, padding;
  gtk_style_context_get_border(style, GTK_STATE_FLAG_NORMAL, &border);
  gtk_style_context_get_padding(style, GTK_STATE_FLAG_NORMAL, &padding);
  g_object_unref(style);
  gtk_widget_path_unref(path);
  return {gint16(border.left + padding.left), gint16(border.right + padding.right), gint16(border.top + padding.top),
          gint16(border.bottom + padding.bottom)};
}

// Where the box shows no frame of GTK's, the frame's room is kept around
// the content instead (beside and below it: the title bar is the top
// edge), so that the entry stands as far from the box's edges as where the
// frame is drawn.
GtkBorder MissingFrame(GtkWidget* dialog) {
  GtkStyleContext* style = gtk_widget_get_style_context(dialog);
  if (!gtk_style_context_has_class(style, "csd") || gtk_style_context_has_class(style, "solid-csd")) return {};
  return SolidFrame(dialog);
}

GtkWidget* Button(const char* label, GCallback clicked, GtkWidget* dialog) {
  GtkWidget* button = gtk_button_new_with_label(label);
  gtk_widget_set_valign(button, GTK_ALIGN_START);
  g_signal_connect(button, "clicked", clicked, dialog);
  return button;
}

}  // namespace

void ShowInputBox(GtkWindow* owner, const InputRequest& request, InputAnswer* answer, Call* call) {
  auto* box = new InputBox;
  box->owner = owner;
  box->limit = std::size_t(std::max(0, request.capacity - 1));
  box->canCancel = !request.okOnly;
  box->answer = answer;
  box->call = call;

  const std::string prompt = ToUtf8(request.prompt);
  const std::string title =
      !request.title.empty() ? ToUtf8(request.title) : (owner && gtk_window_get_title(owner) ? gtk_window_get_title(owner) : "");
  const BoxSize size = InputBoxSize(prompt, request.width, request.height);

  GtkWidget* dialog = gtk_dialog_new();
  g_object_set_data_full(G_OBJECT(dialog), "textfx-input-box", box, [](gpointer p) { delete static_cast<InputBox*>(p); });
  GtkWindow* window = GTK_WINDOW(dialog);
  gtk_window_set_title(window, title.c_str());
  if (owner) {
    gtk_window_set_transient_for(window, owner);
    gtk_window_set_destroy_with_parent(window, TRUE);
  }
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_position(window, owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);

  // A title bar of its own without a close button, under any window manager.
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), title.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), box->canCancel);
  gtk_window_set_titlebar(window, header);

  // The grid and its margins fill the drawing area; the prompt wraps at the
  // width less the button column.
  // GtkDialog keeps a border of its theme's choosing around its content.
  constexpr int kSide = 8, kTop = 6, kBottom = 6;
  gint border = 0;
  gtk_widget_style_get(dialog, "content-area-border", &border, nullptr);
  const GtkBorder frame = MissingFrame(dialog);
  GtkWidget* grid = gtk_grid_new();
  gtk_widget_set_size_request(grid, size.width - 2 * (kSide + border), size.height - kTop - kBottom - 2 * border);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_widget_set_margin_start(grid, kSide + frame.left);
  gtk_widget_set_margin_end(grid, kSide + frame.right);
  gtk_widget_set_margin_top(grid, kTop);
  gtk_widget_set_margin_bottom(grid, kBottom + frame.bottom);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget* ok = Button(Word(Words().ok, "_OK").c_str(), G_CALLBACK(RespondOk), dialog);
  gtk_box_pack_start(GTK_BOX(buttons), ok, FALSE, FALSE, 0);
  if (box->canCancel) gtk_box_pack_start(GTK_BOX(buttons), Button(Word(Words().cancel, "_Cancel").c_str(), G_CALLBACK(RespondCancel), dialog), FALSE, FALSE, 0);
  gtk_widget_set_valign(buttons, GTK_ALIGN_START);

  box->entry = gtk_entry_new();
  GtkEntry* entry = GTK_ENTRY(box->entry);
  g_signal_connect(entry, "insert-text", G_CALLBACK(OnInsertText), box);
  gtk_entry_set_text(entry, ToUtf8(request.initial).c_str());
  g_signal_connect(entry, "activate", G_CALLBACK(RespondOk), dialog);
  gtk_widget_set_hexpand(box->entry, TRUE);
  gtk_widget_set_valign(box->entry, GTK_ALIGN_END);

  gtk_grid_attach(GTK_GRID(grid), PromptLabel(prompt, size.width - kButtonColumn), 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), buttons, 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), box->entry, 0, 1, 2, 1);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);

  // Escape and close requests become a delete event; keep the box (the
  // response handler decides whether it ends).
  g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), box);
  AnswerWhenDestroyed(dialog);

  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(box->entry);
  gtk_window_present(window);
}

}  // namespace kit::gtk
