#pragma once
// Small X11 requests for tests under Xvfb, kept apart so that Xlib's macros stay out of the test
// code:
// - closing a window the way a window manager does, since Xvfb has none of its own: the
//   WM_DELETE_WINDOW message of the window's WM_PROTOCOLS. (xdotool's windowclose destroys the
//   window instead, as a window manager's kill does: another ending, tested in
//   window_faults_test.cpp.)
// - whether a window manager that a test started has taken the screen (its EWMH check window).

#include <string>

namespace pellamorvint::testing {

// False when the X display cannot be opened.
bool askX11WindowToClose(const std::string& displayName, unsigned long windowId);

// True once a window manager runs on the display and says so on its root window
// (_NET_SUPPORTING_WM_CHECK); false also when the display cannot be opened.
bool x11WindowManagerRuns(const std::string& displayName);

}  // namespace pellamorvint::testing
