// Kept apart: Xlib's macros clash with GoogleTest's names.
#include <X11/Xlib.h>

#include <string>

#include "x_session.h"

namespace testsupport {

bool sendDelete(const std::string& display, unsigned long window) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  // With format 32, Xlib takes the data as longs, hence data.l and the cast.
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // A nonzero result says only that the request was encoded; the window may still ignore it or be
  // gone.
  const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
  XFlush(d);
  XCloseDisplay(d);
  return sent;
}

}  // namespace testsupport
