#pragma once
// What can befall a window on X11 from outside the program, and what Xlib makes of it unless told
// otherwise: it ends the program on the spot with exit status 1, so the screen is never cleared,
// the lines are not put at rest and the last second of the trace is lost.
// - The window destroyed by another client (xdotool windowclose, a window manager's kill): every
//   later request on it is answered by an X error.
// - The X server gone (ended, crashed, the connection dropped): an I/O error on the connection.
// While a window is watched, both become flags instead, which the window back-end reads, so that
// the run ends as a closed window ends it. Other X errors go to the handler that was there
// before. No X type appears here; on other video drivers (Wayland) watching does nothing.

#include <string>

struct SDL_Window;

namespace pellamorvint {

// Starts watching the X window that SDL shows `window` in, if it shows it on X11.
void watchX11Window(SDL_Window* window);
// Waits for the answers to every request sent so far, so that the errors for a window destroyed
// from outside come while they are still expected (SDL puts its own handler back as it closes
// the connection).
void settleX11();
// After SDL has let go of the connection: the earlier error handlers come back.
void stopWatchingX11();

// Whether a window manager runs that takes windows to full screen when asked (one that names
// _NET_WM_STATE_FULLSCREEN among the hints it supports, as the EWMH has it); without one, a
// window asked for full screen stays as it is. True when the watched window is not on X11 (a
// Wayland compositor does full screen itself) or when nothing is watched.
bool x11WindowManagerDoesFullScreen();

// Whether SDL may find events on the connection: some that Xlib or XCB has read already (during
// a round trip of a presentation, say), or bytes that have come in; what is waiting to be sent
// goes out first. True when no X11 window is watched (Wayland), so that SDL is then always asked.
bool x11MayHaveEvents();

bool x11WindowDestroyed();
bool x11ConnectionLost();
// The name of the watched window's display, as ":1".
std::string x11DisplayName();

}  // namespace pellamorvint
