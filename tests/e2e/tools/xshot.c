// SPDX-License-Identifier: MIT
/* xshot WINDOW: writes the window's client area (its whole X window, without
 * a window manager's frame) to stdout as a binary PPM, read with XGetImage. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

static int ErrorHandler(Display *display, XErrorEvent *error) {
  char text[128];
  XGetErrorText(display, error->error_code, text, sizeof text);
  fprintf(stderr, "xshot: %s\n", text);
  exit(1);
}

/* The 8-bit value of the channel that `mask` selects in `pixel`. */
static unsigned Channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  unsigned long max = mask >> shift;
  return (unsigned)(((pixel & mask) >> shift) * 255 / max);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: xshot WINDOW > out.ppm\n");
    return 2;
  }
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "xshot: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ErrorHandler);
  Window window = (Window)strtoul(argv[1], NULL, 0);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 1;
  XImage *image = XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                            AllPlanes, ZPixmap);
  if (!image) {
    fprintf(stderr, "xshot: cannot read the window\n");
    return 1;
  }
  printf("P6\n%d %d\n255\n", image->width, image->height);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      putchar((int)Channel(pixel, image->red_mask));
      putchar((int)Channel(pixel, image->green_mask));
      putchar((int)Channel(pixel, image->blue_mask));
    }
  XDestroyImage(image);
  XCloseDisplay(display);
  return fflush(stdout) == 0 ? 0 : 1;
}
