// SPDX-License-Identifier: MIT
/* xfirstframe PROGRAM [ARG...]: starts the program and prints how many
 * milliseconds passed from its start to the first frame of its window on
 * screen (a viewable top-level window of its process whose centre shows a
 * black 16 x 16 block), then ends it. Start the X server with a white root
 * (Xvfb -wr), so that a window nothing has been drawn into yet does not pass. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int IgnoreErrors(Display *display, XErrorEvent *error) {
  (void)display;
  (void)error;
  return 0;
}

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static Window FindWindow(Display *display, Window under, Atom pid_atom, pid_t pid) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char *data = NULL;
  if (XGetWindowProperty(display, under, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success && data) {
    int ours = count == 1 && *(unsigned long *)data == (unsigned long)pid;
    XFree(data);
    XWindowAttributes attributes;
    /* GDK's client leader carries the pid too, but is never mapped. */
    if (ours && XGetWindowAttributes(display, under, &attributes) && attributes.map_state == IsViewable) return under;
  }
  Window root, parent, *children = NULL, found = 0;
  unsigned int n = 0;
  if (XQueryTree(display, under, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) found = FindWindow(display, children[i], pid_atom, pid);
    if (children) XFree(children);
  }
  return found;
}

static int ShowsBlackCentre(Display *display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return 0;
  if (attributes.width < 16 || attributes.height < 16) return 0;
  XImage *image = XGetImage(display, window, attributes.width / 2 - 8, attributes.height / 2 - 8, 16, 16,
                            AllPlanes, ZPixmap);
  if (!image) return 0;
  int black = 1;
  for (int y = 0; y < 16 && black; ++y)
    for (int x = 0; x < 16 && black; ++x) black = XGetPixel(image, x, y) == 0;
  XDestroyImage(image);
  return black;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: xfirstframe PROGRAM [ARG...]\n");
    return 2;
  }
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "xfirstframe: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);

  const double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 1;
  while (Now() - start < 30) {
    if (waitpid(pid, NULL, WNOHANG) == pid) {
      fprintf(stderr, "xfirstframe: %s ended before its first frame\n", argv[1]);
      return 1;
    }
    Window window = FindWindow(display, DefaultRootWindow(display), pid_atom, pid);
    if (window && ShowsBlackCentre(display, window)) {
      printf("%.1f\n", (Now() - start) * 1000);
      status = 0;
      break;
    }
    usleep(500);
  }
  if (status) fprintf(stderr, "xfirstframe: no first frame within 30 s\n");
  kill(pid, SIGTERM);
  waitpid(pid, NULL, 0);
  XCloseDisplay(display);
  return status;
}
