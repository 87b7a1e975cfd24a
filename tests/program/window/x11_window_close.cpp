#include "program/window/x11_window_close.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pellamorvint::testing {

bool askX11WindowToClose(const std::string& displayName, unsigned long windowId) {
  ::Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = windowId;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, windowId, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

bool x11WindowManagerRuns(const std::string& displayName) {
  ::Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long bytesLeft = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(
      display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False),
      0, 1, False, XA_WINDOW, &type, &format, &count, &bytesLeft, &data);
  const bool runs = status == Success && type == XA_WINDOW && count == 1;
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return runs;
}

}  // namespace pellamorvint::testing
