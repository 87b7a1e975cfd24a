#pragma once
// Between the program and its window module. The window back-end and everything it needs (SDL2,
// Xlib, and through them the X11, Wayland, audio and D-Bus libraries: dozens of shared objects,
// docs/performance.md has the count) live in a module of their own, pellamorvint-window.so, which
// the program loads with dlopen only when a window is to be shown. The program itself links none of
// them, so a headless run, a self-test or a terminal starts and runs without them, and a machine
// without a desktop need not install them.
//
// The module exports the two entries of every module (platform/module_entry.h); the second
// hands over a WindowModule of this build's classes.
//
// The module keeps its own copy of the little of the core that it needs (the key buffer and the
// code page 437 tables), so it takes nothing from the program, and the program exports nothing.

#include <string>

#include "controller/keyboard.h"
#include "platform/module_entry.h"
#include "screen/display.h"

namespace pellamorvint {

// The window display with its keyboard: one object, owned by whoever holds `display`.
struct WindowModuleScreen {
  Display* display = nullptr;
  Keyboard* keyboard = nullptr;
};

// What a module of the program's own build offers.
struct WindowModule {
  // Whether a display server answers SDL, so that --display=auto can take the window; if not,
  // and `whyNot` is given, why not.
  bool (*displayAnswers)(std::string* whyNot);
  // The back-end, its window not yet open (enterGraphicsMode opens it).
  WindowModuleScreen (*open)();
};

}  // namespace pellamorvint
