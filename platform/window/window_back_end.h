#pragma once
// The screen in a desktop window and the keys from the desktop keyboard, on SDL2. No SDL type
// appears here. It is built into the window module (window_module.h), which the program loads
// when it shows a window; the tests and benchmarks link it directly.
//
// Supports:
// - the 640 x 350 frame at the 4:3 shape of an EGA monitor (the 350 lines stretched to three
//   quarters of the width), sharp scaling, letterboxed in colour 0; resizable, first at the
//   largest of 640 x 480, 960 x 720 and 1280 x 960 that fits the desktop
// - Alt+Enter between a window and full screen, with a window manager or without one
// - only the changed cells scaled and sent to the display server, no OpenGL, at most one
//   presentation per display refresh, made during the busy delays where they are long
// - keys, closing and uncovering handled during long busy delays
// - the window title: "Pellamorvint - <line back-end> - <message>"
// - closing the window ends the run as Esc does, and so does a window destroyed by another
//   client or lost with its display server (x11_watch.h)
// - SDL's own complaints kept off the user's terminal: its log is silenced, and the Wayland
//   driver is not tried where it cannot connect (it would print about XDG_RUNTIME_DIR)
// - Alt with any key but Enter is no key at all, as on the PC no command takes Alt
// Does not support: SDL's offscreen and dummy video drivers, which show nothing to anyone (they
// count as no window); a window without a display server (the kmsdrm driver) is opened on
// request, but auto never chooses it.

#include <memory>
#include <string>

#include "controller/keyboard.h"
#include "screen/display.h"

namespace pellamorvint {

// Whether a display server answers, so that --display=auto can take the window; if not, and
// `whyNot` is given, why not, in words for the user.
bool windowDisplayAvailable(std::string* whyNot = nullptr);

// The window's first size in screen coordinates: the largest of 1, 1.5 and 2 times 640 x 480
// that fits the desktop's usable area with room for the window's frame, else 640 x 480.
struct WindowSize {
  int width;
  int height;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};
WindowSize firstWindowSize(int usableWidth, int usableHeight);

class WindowBackEnd : public Display, public Keyboard {
 public:
  WindowBackEnd();
  ~WindowBackEnd() override;
  WindowBackEnd(const WindowBackEnd&) = delete;
  WindowBackEnd& operator=(const WindowBackEnd&) = delete;

  bool enterGraphicsMode(Frame& frame) override;
  void present(Frame& frame) override;
  void duringLongWait() override;
  // One display refresh: a long wait takes the events and presents within one.
  std::optional<std::chrono::milliseconds> eventInterval() const override;
  void restoreStartMode() override;
  void showMessage(const std::string& message) override;
  void nameLineBackEnd(const std::string& name) override;

  std::string startProblem() const override;
  std::string lostProblem() const override;

  std::string readKey() override;
  // The window was closed: the run ends as by Esc.
  bool closeRequested() const override;

  // Sends the changed cells and presents at once, whatever the pace: for measurements.
  void presentNow(Frame& frame);

 private:
  struct Sdl;
  std::unique_ptr<Sdl> sdl_;
};

std::unique_ptr<WindowBackEnd> makeWindowBackEnd();

}  // namespace pellamorvint
