/* Watches the X display for scripts/measure-wine.sh: prints "ready" once it listens, then the
 * wall-clock time (seconds since the epoch, as bash's EPOCHREALTIME) at which a top-level window
 * with the given title was mapped ("mapped <time>") and at which it first showed drawn
 * content ("drawn <time>": its middle column no longer one colour), and ends. Without a
 * window manager (Wine's "Managed"="N") Wine maps its windows as children of the root window,
 * which is where this listens. Ends with 1 when nothing was drawn within the time-out.
 *
 *   window_shown TITLE [TIMEOUT_SECONDS]
 *
 * A Linux program of the measurement, not of Korvalin: cc WindowShown.c -lX11 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A window that went away or is not viewable yet answers XGetImage with an error: ignored. */
static int IgnoreErrors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

static int HasTitle(Display* display, Window window, const char* title) {
  char* name = NULL;
  int same = 0;
  if (XFetchName(display, window, &name) && name) {
    same = strcmp(name, title) == 0;
    XFree(name);
  }
  return same;
}

/* Whether the window's middle column holds more than one colour. */
static int IsDrawn(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return 0;
  XImage* column = XGetImage(display, window, attributes.width / 2, 0, 1, (unsigned)attributes.height, AllPlanes, ZPixmap);
  if (!column) return 0;
  int drawn = 0;
  const unsigned long first = XGetPixel(column, 0, 0);
  for (int y = 1; y < attributes.height && !drawn; ++y) drawn = XGetPixel(column, 0, y) != first;
  XDestroyImage(column);
  return drawn;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s TITLE [TIMEOUT_SECONDS]\n", argv[0]);
    return 2;
  }
  const char* title = argv[1];
  const double deadline = Now() + (argc > 2 ? atof(argv[2]) : 30.0);
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "window_shown: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);

  Window shown = 0;
  while (!shown && Now() < deadline) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && HasTitle(display, event.xmap.window, title)) {
        shown = event.xmap.window;
        break;
      }
    }
    if (shown) break;
    struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, 100);
  }
  if (!shown) return 1;
  printf("mapped %.6f\n", Now());
  fflush(stdout);
  const struct timespec step = {0, 1000000};
  while (Now() < deadline) {
    if (IsDrawn(display, shown)) {
      printf("drawn %.6f\n", Now());
      fflush(stdout);
      XCloseDisplay(display);
      return 0;
    }
    nanosleep(&step, NULL);
  }
  XCloseDisplay(display);
  return 1;
}
