#include "platform/window/x11_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace pellamorvint {

namespace {

// Xlib calls its handlers in the thread that made the failing call: the main thread, the only
// one that calls SDL.
struct Watch {
  bool active = false;
  ::Display* display = nullptr;
  Window window = 0;
  std::string displayName;
  bool windowDestroyed = false;
  bool connectionLost = false;
  // While the window manager's windows are looked at: one of them may be gone (a window
  // manager that ended leaves its property on the root window), which is no fault.
  bool askingAboutOthers = false;
  bool otherWindowGone = false;
  XErrorHandler earlierErrorHandler = nullptr;
  XIOErrorHandler earlierIoErrorHandler = nullptr;
};
Watch watch;

int onXError(::Display* display, XErrorEvent* error) {
  // Once the window is gone, so are the requests that SDL still makes for it as the run ends.
  if (display == watch.display && (watch.windowDestroyed || error->resourceid == watch.window)) {
    watch.windowDestroyed = true;
    return 0;
  }
  if (display == watch.display && watch.askingAboutOthers) {
    watch.otherWindowGone = true;
    return 0;
  }
  return watch.earlierErrorHandler ? watch.earlierErrorHandler(display, error) : 0;
}

int onXIOError(::Display* display) {
  if (display == watch.display) {
    watch.connectionLost = true;
    return 0;  // Xlib goes on to the exit handler below
  }
  return watch.earlierIoErrorHandler ? watch.earlierIoErrorHandler(display) : 0;
}

// Xlib's own exit handler would end the program. Returning instead leaves the connection marked
// broken: every later Xlib call on it returns at once, and the run can end in order.
void onXIOErrorExit(::Display*, void*) {
  watch.connectionLost = true;
}

// The values of a property of type ATOM or WINDOW (both 32-bit items, which Xlib hands over as
// longs); nothing where the window lacks it or is gone.
std::optional<std::vector<unsigned long>> listProperty(Window window, const char* name, Atom type) {
  const Atom property = XInternAtom(watch.display, name, False);
  Atom typeFound = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long bytesLeft = 0;
  unsigned char* data = nullptr;
  watch.otherWindowGone = false;
  watch.askingAboutOthers = true;
  const int status = XGetWindowProperty(watch.display, window, property, 0, 1024, False, type,
                                        &typeFound, &format, &count, &bytesLeft, &data);
  XSync(watch.display, False);  // an error for a window that is gone comes now
  watch.askingAboutOthers = false;
  std::optional<std::vector<unsigned long>> values;
  if (status == Success && !watch.otherWindowGone && typeFound == type && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    values.emplace(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

}  // namespace

// The EWMH's check that a window manager runs: the root window names a window of the manager's
// that names itself in the same property; a manager that ended leaves the root's property
// naming a window that is gone or no longer names itself.
bool x11WindowManagerDoesFullScreen() {
  if (!watch.active || watch.connectionLost) return true;
  const Window root = DefaultRootWindow(watch.display);
  const auto manager = listProperty(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (!manager || manager->empty()) return false;
  const auto itself = listProperty((*manager)[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (!itself || itself->empty() || (*itself)[0] != (*manager)[0]) return false;
  const auto supported = listProperty(root, "_NET_SUPPORTED", XA_ATOM);
  const Atom fullScreen = XInternAtom(watch.display, "_NET_WM_STATE_FULLSCREEN", False);
  return supported &&
         std::find(supported->begin(), supported->end(), fullScreen) != supported->end();
}

void watchX11Window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  stopWatchingX11();
  watch = Watch{};
  watch.active = true;
  watch.display = info.info.x11.display;
  watch.window = info.info.x11.window;
  const char* name = DisplayString(watch.display);
  watch.displayName = name != nullptr ? name : "";
  watch.earlierErrorHandler = XSetErrorHandler(onXError);
  watch.earlierIoErrorHandler = XSetIOErrorHandler(onXIOError);
  XSetIOErrorExitHandler(watch.display, onXIOErrorExit, nullptr);
}

void settleX11() {
  if (watch.active && !watch.connectionLost) XSync(watch.display, False);
}

void stopWatchingX11() {
  if (!watch.active) return;
  XSetErrorHandler(watch.earlierErrorHandler);
  XSetIOErrorHandler(watch.earlierIoErrorHandler);
  watch.active = false;
  watch.display = nullptr;  // closed by now; the flags stay for the end of the run
  watch.window = 0;
}

// What SDL's requests left in the output buffer goes out as a pump would send it. Then Xlib's
// queue, XCB's beneath it (a round trip of a presentation may have read events into either), and
// at most one read of the connection, which does not wait.
bool x11MayHaveEvents() {
  if (!watch.active || watch.connectionLost) return true;
  XFlush(watch.display);
  return XEventsQueued(watch.display, QueuedAfterReading) > 0;
}

bool x11WindowDestroyed() {
  return watch.windowDestroyed;
}

bool x11ConnectionLost() {
  return watch.connectionLost;
}

std::string x11DisplayName() {
  return watch.displayName;
}

}  // namespace pellamorvint
