// SPDX-License-Identifier: MIT
/* xcursor [MILLISECONDS]: the cursor the X server shows at the pointer, as
 * "NAME SERIAL" (NAME is "-" for a cursor nobody named, such as the later
 * frames of an animated one). With MILLISECONDS it watches instead: a line
 * at the start and at every change of the cursor (from the server's change
 * events, so that no change in between is missed), for that long or until
 * stdin closes; each line read from stdin is answered with "sync" once every
 * change the server made before it has been told. */
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static void print_cursor(Display *display) {
  XFixesCursorImage *image = XFixesGetCursorImage(display);
  if (!image) {
    printf("? 0\n");
  } else {
    printf("%s %lu\n", image->name && image->name[0] ? image->name : "-", (unsigned long)image->cursor_serial);
    XFree(image);
  }
  fflush(stdout);
}

int main(int argc, char **argv) {
  if (argc > 2) {
    fprintf(stderr, "usage: xcursor [MILLISECONDS]\n");
    return 2;
  }
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "xcursor: cannot open the display\n");
    return 1;
  }
  int event_base, error_base;
  if (!XFixesQueryExtension(display, &event_base, &error_base)) {
    fprintf(stderr, "xcursor: the display has no XFIXES\n");
    return 1;
  }
  int major = 0, minor = 0;
  XFixesQueryVersion(display, &major, &minor);
  if (argc == 1) {
    print_cursor(display);
    XCloseDisplay(display);
    return 0;
  }

  const double end = now() + atof(argv[1]) / 1000.0;
  XFixesSelectCursorInput(display, DefaultRootWindow(display), XFixesDisplayCursorNotifyMask);
  XSync(display, False);
  print_cursor(display);
  struct pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == event_base + XFixesCursorNotify) print_cursor(display);
    }
    const double left = end - now();
    if (left <= 0) break;
    if (poll(fds, 2, (int)(left * 1000) + 1) < 0) break;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char c;
      if (read(STDIN_FILENO, &c, 1) <= 0) break;
      if (c != '\n') continue;
      /* A round trip: the events of every change before it are queued now. */
      XSync(display, False);
      while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == event_base + XFixesCursorNotify) print_cursor(display);
      }
      printf("sync\n");
      fflush(stdout);
    }
  }
  XCloseDisplay(display);
  return 0;
}
