#include "platform/window/x11_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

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

}  // namespace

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
