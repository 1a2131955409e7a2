// SPDX-License-Identifier: MIT
// How many frames a second reach the screen while the program's thread
// redraws the whole framebuffer in a tight loop, each frame in a colour of its
// own. A second X connection watches the window's top-left pixel and counts
// its changes. Run under an X server: present_rate [seconds]
#include "kit/canvas.h"
#include "kit/framebuffer.h"
#include "kit/display/backend.h"
#include "kit/display/gtk/module.h"
#include "kit/display/window.h"

// Xlib after the kit: its macros (None, Bool, Status) would clash with names there.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The mapped window whose _NET_WM_PID is ours, searched through the tree.
Window FindOwnWindow(Display* display, Window under, Atom pidAtom) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, under, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success && data) {
    const bool ours = count == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(getpid());
    XFree(data);
    XWindowAttributes attributes;
    // GDK's client leader carries the pid too, but is never mapped.
    if (ours && XGetWindowAttributes(display, under, &attributes) && attributes.map_state == IsViewable) return under;
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(display, under, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) found = FindOwnWindow(display, children[i], pidAtom);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

// The GTK backend linked in rather than loaded: the frames are the same.
std::unique_ptr<kit::Backend> kit::CreateBackend() { return std::unique_ptr<kit::Backend>(textfx_gtk_backend()); }

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  kit::OpenWindow(640, 480);

  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const Window window = FindOwnWindow(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WM_PID", False));
  if (!window) {
    std::fprintf(stderr, "present_rate: cannot find the window\n");
    return 1;
  }

  std::atomic<bool> running{true};
  long shown = 0;
  std::thread watcher([&] {
    unsigned long last = ~0ul;
    while (running.load()) {
      XImage* image = XGetImage(display, window, 0, 0, 1, 1, AllPlanes, ZPixmap);
      if (!image) continue;
      const unsigned long pixel = XGetPixel(image, 0, 0);
      XDestroyImage(image);
      if (pixel != last) ++shown;
      last = pixel;
    }
  });

  long drawn = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  kit::Canvas& canvas = kit::WindowCanvas();
  while (std::chrono::steady_clock::now() < end) {
    kit::DrawLock lock;
    const COLORREF colour = COLORREF((drawn + 1) * 2654435761u) & 0xFFFFFF;
    kit::FillPixels(canvas.pixels(), std::size_t(canvas.width()) * std::size_t(canvas.height()), colour);
    kit::MarkWindowDirty();
    ++drawn;
  }
  running.store(false);
  watcher.join();
  std::printf("drawn %.0f frames/s, shown %.1f frames/s\n", drawn / seconds, shown / seconds);
  std::fflush(stdout);
  _exit(0);
}
