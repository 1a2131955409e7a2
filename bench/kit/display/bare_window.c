// SPDX-License-Identifier: MIT
/* A bare GTK window with a black 640 x 480 drawing area, opened on the main
 * thread: what the program's start-up is compared with. */
#include <gtk/gtk.h>

static gboolean Draw(GtkWidget *area, cairo_t *cr, gpointer data) {
  (void)area;
  (void)data;
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

int main(int argc, char **argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare_window");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  GtkWidget *area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, 640, 480);
  gtk_container_add(GTK_CONTAINER(window), area);
  g_signal_connect(area, "draw", G_CALLBACK(Draw), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
