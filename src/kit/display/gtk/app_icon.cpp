// SPDX-License-Identifier: MIT
#include "kit/display/gtk/app_icon.h"

#include <gtk/gtk.h>

namespace kit::gtk {
namespace {

#include "app_icon.inc"
#include "app_icon_pngs.inc"

// The icon at one of its sizes, from its PNG.
GdkPixbuf* DecodeIcon(const AppIconPng& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* icon = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, png.bytes, png.size, nullptr);
  if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    if (icon) g_object_ref(icon);
  }
  g_object_unref(loader);
  return icon;
}

}  // namespace

void UseAppIdentity() {
  // GTK takes the Wayland app id from the program name, the X11 window
  // class from the program class.
  g_set_prgname(kAppId);
  gdk_set_program_class(kAppId);
}

void UseAppIcon() {
  // The default serves the windows to come; those already open (the graphics
  // window) are given the icon themselves.
  GList* open = gtk_window_list_toplevels();
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kAppId)) {
    gtk_window_set_default_icon_name(kAppId);
    for (GList* w = open; w; w = w->next) gtk_window_set_icon_name(GTK_WINDOW(w->data), kAppId);
  } else {
    // Every size a desktop asks for, from a panel's 16 to a switcher's 256,
    // so that none has to scale a neighbour up or down.
    GList* icons = nullptr;
    for (const AppIconPng& png : kAppIconPngs)
      if (GdkPixbuf* icon = DecodeIcon(png)) icons = g_list_append(icons, icon);
    if (icons) {
      gtk_window_set_default_icon_list(icons);
      for (GList* w = open; w; w = w->next) gtk_window_set_icon_list(GTK_WINDOW(w->data), icons);
    }
    g_list_free_full(icons, g_object_unref);
  }
  g_list_free(open);
}

}  // namespace kit::gtk
