// SPDX-License-Identifier: MIT
/* xcover X Y WIDTH HEIGHT: lays a white window over that part of the screen,
 * above every other (override-redirect, so no window manager moves it), says
 * "shown" on stdout once the server has drawn it, and takes it away again
 * when stdin closes; says "gone" once it is away. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: xcover X Y WIDTH HEIGHT\n");
    return 2;
  }
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "xcover: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes = {0};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(display, screen);
  attributes.event_mask = ExposureMask | StructureNotifyMask;
  Window cover = XCreateWindow(display, RootWindow(display, screen), atoi(argv[1]), atoi(argv[2]),
                               (unsigned)atoi(argv[3]), (unsigned)atoi(argv[4]), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                               &attributes);
  XMapRaised(display, cover);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == Expose) break;
  }
  /* The background is painted when the server exposes the window; a round
   * trip makes sure it has. */
  XSync(display, False);
  printf("shown\n");
  fflush(stdout);
  char c;
  while (read(STDIN_FILENO, &c, 1) > 0) {
  }
  XDestroyWindow(display, cover);
  XSync(display, False);
  printf("gone\n");
  fflush(stdout);
  XCloseDisplay(display);
  return 0;
}
