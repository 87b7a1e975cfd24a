#include "program/window/x11_window_close.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <thread>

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

namespace {

// The frame extents that a window manager has put on `window`, as the EWMH has it answer a
// _NET_REQUEST_FRAME_EXTENTS: four CARDINALs.
bool hasFrameExtents(::Display* display, Window window, Atom extents) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long bytesLeft = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, extents, 0, 4, False, XA_CARDINAL, &type,
                                        &format, &count, &bytesLeft, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type == XA_CARDINAL && count == 4;
}

}  // namespace

bool x11WindowManagerAnswers(const std::string& displayName, std::chrono::milliseconds wait) {
  ::Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  const Window root = DefaultRootWindow(display);
  // Never mapped: nothing for the manager to take, only a window to answer about.
  const Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = probe;
  request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XSync(display, False);
  bool answered = false;
  for (const auto deadline = std::chrono::steady_clock::now() + wait;
       !(answered = hasFrameExtents(display, probe, extents)) &&
       std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XDestroyWindow(display, probe);
  XCloseDisplay(display);
  return answered;
}

}  // namespace pellamorvint::testing
