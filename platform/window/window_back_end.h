#pragma once
// The screen in a desktop window and the keys from the desktop keyboard, on SDL2. No SDL type
// appears here, so the program can choose this back-end without seeing SDL.
//
// Supports:
// - the 640 x 350 frame at the 4:3 shape of an EGA monitor (the 350 lines stretched to three
//   quarters of the width), sharp scaling, letterboxed in colour 0; resizable, first 1280 x 960
// - Alt+Enter between a window and full screen
// - only the changed cells scaled and sent to the display server, no OpenGL, at most one
//   presentation per display refresh, made during the busy delays where they are long
// - keys, closing and uncovering handled during long busy delays
// - the platform message line as the window title: "Pellamorvint - <message>"
// - closing the window ends the run as Esc does
// Does not support: SDL's offscreen and dummy video drivers, which show nothing to anyone (they
// count as no window); a window without a display server (the kmsdrm driver) is opened on
// request, but auto never chooses it.

#include <memory>
#include <string>

#include "controller/keyboard.h"
#include "screen/display.h"

namespace pellamorvint {

// Whether a display server answers, so that --display=auto can take the window.
bool windowDisplayAvailable();

class WindowBackEnd : public Display, public Keyboard {
 public:
  WindowBackEnd();
  ~WindowBackEnd() override;
  WindowBackEnd(const WindowBackEnd&) = delete;
  WindowBackEnd& operator=(const WindowBackEnd&) = delete;

  bool enterGraphicsMode(Frame& frame) override;
  void present(Frame& frame) override;
  void duringLongWait() override;
  void restoreStartMode() override;
  void showMessage(const std::string& message) override;

  std::string readKey() override;
  // The window was closed: the run ends as by Esc.
  bool closeRequested() const;

  // Sends the changed cells and presents at once, whatever the pace: for measurements.
  void presentNow(Frame& frame);

 private:
  struct Sdl;
  std::unique_ptr<Sdl> sdl_;
};

std::unique_ptr<WindowBackEnd> makeWindowBackEnd();

// Puts the closing of the window ahead of the keys read through `keys`, so that a closed window
// ends the run at once, also while a --keys script is still being typed. Without a window
// (nullptr) it only passes the keys on.
class StopOnWindowClose : public Keyboard {
 public:
  StopOnWindowClose(Keyboard& keys, const WindowBackEnd* window) : keys_(keys), window_(window) {}
  std::string readKey() override {
    return window_ != nullptr && window_->closeRequested() ? escKeyText : keys_.readKey();
  }

 private:
  Keyboard& keys_;
  const WindowBackEnd* window_;
};

}  // namespace pellamorvint
