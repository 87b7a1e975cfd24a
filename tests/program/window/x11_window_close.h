#pragma once
// Closing a window the way a window manager does, for a test under Xvfb, which has no window
// manager: the WM_DELETE_WINDOW message of the window's WM_PROTOCOLS. (xdotool's windowclose
// destroys the window instead, as a window manager's kill does: another ending, tested in
// window_faults_test.cpp.) Kept apart so that Xlib's macros stay out of the test code.

#include <string>

namespace pellamorvint::testing {

// False when the X display cannot be opened.
bool askX11WindowToClose(const std::string& displayName, unsigned long windowId);

}  // namespace pellamorvint::testing
