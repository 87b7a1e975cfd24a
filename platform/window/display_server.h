#pragma once
// Whether a display server is there to show a window, read off the environment and the server's
// own socket, without loading any library: DISPLAY names an X server, WAYLAND_DISPLAY a Wayland
// compositor. The program asks this before it loads the window module, so that --display=auto
// in an SSH session or a tmux pane that inherited a stale DISPLAY goes to the terminal without
// loading SDL and the desktop libraries behind it.
//
// Supports:
// - X servers on this machine (":0", ":1.0", "unix:0", "unix/:0"), found by connecting to the
//   socket Xlib would use (Linux's abstract one, then the one in /tmp/.X11-unix) and hanging up
//   at once, before any request: the server sees a client that came and went
// - Wayland sockets named relative to XDG_RUNTIME_DIR or by an absolute path
// Does not support: probing an X server over TCP ("localhost:10.0" from ssh -X, "host:0") or
// any other form of DISPLAY: connecting to another machine can take seconds, so such a display
// counts as answering, and SDL finds out.

#include <string>
#include <string_view>

namespace pellamorvint {

// The display servers named, as "DISPLAY=:0 and WAYLAND_DISPLAY=wayland-0", or empty.
std::string displayServersNamed();

// Empty when a display server named answers on its socket, or is one that cannot be probed
// here; else why no window can be shown, in words for the user.
std::string whyNoDisplayServerAnswers();

// The socket of the X server that DISPLAY names, where it is one on this machine
// (/tmp/.X11-unix/X0 for ":0"); empty for any other form.
std::string localXServerSocket(std::string_view display);

// The Wayland compositor's socket: WAYLAND_DISPLAY itself when absolute, else in the runtime
// folder; empty when a relative name has no runtime folder to be found in.
std::string waylandSocket(std::string_view waylandDisplay, std::string_view runtimeDirectory);

}  // namespace pellamorvint
