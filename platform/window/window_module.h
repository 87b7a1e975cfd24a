#pragma once
// Between the program and its window module. The window back-end and everything it needs (SDL2,
// Xlib, and through them the X11, Wayland, audio and D-Bus libraries: dozens of shared objects,
// docs/performance.md has the count) live in a module of their own, pellamorvint-window.so, which
// the program loads with dlopen only when a window is to be shown. The program itself links none of
// them, so a headless run, a self-test or a terminal starts and runs without them, and a machine
// without a desktop need not install them.
//
// The module exports two functions with C names. The first tells which build the module is of,
// in a plain C record that stays the same in every build, so that the program can read it off a
// module of any build; only when it is the program's own build does the program call the
// second, which hands over the back-end as C++ objects of this build's classes.
//
// The module keeps its own copy of the little of the core that it needs (the key buffer and the
// code page 437 tables), so it takes nothing from the program, and the program exports nothing.

#include <string>

#include "controller/keyboard.h"
#include "screen/display.h"

#define PELLAMORVINT_MODULE_EXPORT __attribute__((visibility("default")))

extern "C" {

// Which build a module is of. `interface` is a fingerprint of the headers that the program and
// the module share (this one and those it includes), the compiler and the build options that
// change how classes are laid out: a module and a program that agree on it agree on the objects
// they pass.
struct PellamorvintWindowModuleBuild {
  const char* version;    // the program's version, as --version shows it
  const char* interface;  // PELLAMORVINT_WINDOW_INTERFACE of the build
};

}  // extern "C"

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

// The exported names, as the program looks them up.
inline constexpr const char* windowModuleBuildSymbol = "pellamorvint_window_module_build";
inline constexpr const char* windowModuleSymbol = "pellamorvint_window_module";

}  // namespace pellamorvint

extern "C" {
PELLAMORVINT_MODULE_EXPORT const PellamorvintWindowModuleBuild* pellamorvint_window_module_build();
PELLAMORVINT_MODULE_EXPORT const pellamorvint::WindowModule* pellamorvint_window_module();
}
