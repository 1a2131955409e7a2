// SPDX-License-Identifier: MIT
#include "kit/display/gtk/presenter.h"

#include <memory>

#include "kit/framebuffer.h"

namespace kit::gtk {
namespace {

constexpr guint kCopyIntervalMs = 17;

struct Presenter {
  GtkWidget* area = nullptr;
  cairo_surface_t* surface = nullptr;  // made at the first copy; until then the window is black
  std::function<void()> firstFrame;
  bool firstDrawn = false;
};

void CopyFramebuffer(Presenter* presenter) {
  if (!presenter->surface)
    presenter->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWindowWidth, kWindowHeight);
  cairo_surface_flush(presenter->surface);
  auto* data = cairo_image_surface_get_data(presenter->surface);
  const int stride = cairo_image_surface_get_stride(presenter->surface);
  {
    PresenterLock lock;
    const Canvas& window = WindowCanvas();
    for (int y = 0; y < window.height(); ++y)
      ConvertToRgb24(window.row(y), reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride),
                     std::size_t(window.width()));
  }
  cairo_surface_mark_dirty(presenter->surface);
}

gboolean OnTick(gpointer data) {
  auto* presenter = static_cast<Presenter*>(data);
  if (TakeWindowDirty()) {
    CopyFramebuffer(presenter);
    gtk_widget_queue_draw(presenter->area);
  }
  return G_SOURCE_CONTINUE;
}

gboolean AnnounceFirstFrame(gpointer data) {
  auto* presenter = static_cast<Presenter*>(data);
  // The paint has been sent; a round trip makes sure the server has done it.
  gdk_display_sync(gtk_widget_get_display(presenter->area));
  auto firstFrame = std::move(presenter->firstFrame);
  if (firstFrame) firstFrame();
  return G_SOURCE_REMOVE;
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* presenter = static_cast<Presenter*>(data);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (presenter->surface) {
    cairo_set_source_surface(cr, presenter->surface, 0, 0);
    // On a scaled screen every pixel becomes a block of whole pixels, never a blur.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  } else {
    // Nothing drawn yet: the framebuffer is black, and so is the first frame,
    // without a picture to make and send.
    cairo_set_source_rgb(cr, 0, 0, 0);
  }
  cairo_paint(cr);
  if (!presenter->firstDrawn) {
    presenter->firstDrawn = true;
    g_idle_add_full(G_PRIORITY_HIGH, AnnounceFirstFrame, presenter, nullptr);
  }
  return TRUE;
}

}  // namespace

void ConvertToRgb24(const COLORREF* from, std::uint32_t* to, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const COLORREF c = from[i];
    to[i] = ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
  }
}

void StartPresenter(GtkWidget* area, std::function<void()> firstFrame) {
  // Lives as long as the window, which lives as long as the process.
  auto* presenter = new Presenter;
  presenter->area = area;
  presenter->firstFrame = std::move(firstFrame);

  if (TakeWindowDirty()) CopyFramebuffer(presenter);
  g_signal_connect(area, "draw", G_CALLBACK(OnDraw), presenter);
  g_timeout_add(kCopyIntervalMs, OnTick, presenter);
}

}  // namespace kit::gtk
