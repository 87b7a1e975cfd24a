#pragma once
// Small X11 requests for tests under Xvfb, kept apart so that Xlib's macros stay out of the test
// code:
// - closing a window the way a window manager does, since Xvfb has none of its own: the
//   WM_DELETE_WINDOW message of the window's WM_PROTOCOLS. (xdotool's windowclose destroys the
//   window instead, as a window manager's kill does: another ending, tested in
//   window_faults_test.cpp.)
// - whether a window manager that a test started is past its start-up: it answers a request.

#include <chrono>
#include <string>

namespace pellamorvint::testing {

// False when the X display cannot be opened.
bool askX11WindowToClose(const std::string& displayName, unsigned long windowId);

// Asks the window manager for the frame extents of a window of this call's own, and waits up to
// `wait` for the answer; true once it has answered. A manager answers only from its event loop,
// when it is past its start-up: openbox names itself on the root window (_NET_SUPPORTING_WM_CHECK)
// as its start-up begins, and a window mapped before that start-up is done may stay unmapped,
// the map request left unanswered, until some other event reaches the manager. False also when
// no manager runs or the display cannot be opened.
bool x11WindowManagerAnswers(const std::string& displayName, std::chrono::milliseconds wait);

}  // namespace pellamorvint::testing
