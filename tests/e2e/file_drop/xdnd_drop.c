// Drops one URI on an X window as a file manager would (the XDND protocol, version 5), so that a
// test can drag a file onto a window under Xvfb. Usage: xdnd_drop XID ROOT_X ROOT_Y URI
// Exit status 0 once the target reports the drop finished; 3 when it refuses; 4 on a timeout.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Display* dpy;
static Window source, target;

static Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

static void send_message(const char* type, long l1, long l2, long l3, long l4) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = target;
  e.xclient.message_type = atom(type);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)source;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(dpy, target, False, NoEventMask, &e);
  XFlush(dpy);
}

// The target asks for the dragged data: the URI list, one line.
static void answer_request(const XSelectionRequestEvent* r, Atom uri_list, const char* uri) {
  XEvent n;
  memset(&n, 0, sizeof n);
  n.xselection.type = SelectionNotify;
  n.xselection.requestor = r->requestor;
  n.xselection.selection = r->selection;
  n.xselection.target = r->target;
  n.xselection.time = r->time;
  n.xselection.property = None;
  if (r->target == uri_list) {
    char line[4096];
    snprintf(line, sizeof line, "%s\r\n", uri);
    XChangeProperty(dpy, r->requestor, r->property, uri_list, 8, PropModeReplace,
                    (unsigned char*)line, (int)strlen(line));
    n.xselection.property = r->property;
  }
  XSendEvent(dpy, r->requestor, False, NoEventMask, &n);
  XFlush(dpy);
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s XID ROOT_X ROOT_Y URI\n", argv[0]);
    return 2;
  }
  dpy = XOpenDisplay(NULL);
  if (dpy == NULL) {
    fprintf(stderr, "xdnd_drop: cannot open the display\n");
    return 2;
  }
  target = (Window)strtoul(argv[1], NULL, 0);
  long x = atol(argv[2]), y = atol(argv[3]);
  const char* uri = argv[4];
  source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  Atom uri_list = atom("text/uri-list");
  XSetSelectionOwner(dpy, atom("XdndSelection"), source, CurrentTime);
  send_message("XdndEnter", 5L << 24, (long)uri_list, 0, 0);
  send_message("XdndPosition", 0, (x << 16) | y, CurrentTime, (long)atom("XdndActionCopy"));
  int dropped = 0;
  for (time_t start = time(NULL); time(NULL) - start < 10;) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == SelectionRequest) {
        answer_request(&e.xselectionrequest, uri_list, uri);
      } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus")) {
        if (dropped) continue;
        if (!(e.xclient.data.l[1] & 1)) {
          send_message("XdndLeave", 0, 0, 0, 0);
          fprintf(stderr, "xdnd_drop: the window refused the drop\n");
          return 3;
        }
        send_message("XdndDrop", 0, CurrentTime, 0, 0);
        dropped = 1;
      } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
        return 0;
      }
    }
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  fprintf(stderr, "xdnd_drop: no answer from the window\n");
  return 4;
}
