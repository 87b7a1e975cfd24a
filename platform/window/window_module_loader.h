#pragma once
// The window back-end as the program reaches it: from its module (window_module.h), loaded the
// first time a window is asked for, or when --display=auto has found a display server, and kept
// until the program ends (platform/module_loader.h says where it is looked for and which files
// are refused). The program links neither SDL nor Xlib.
//
// Supports: a missing or broken module told apart in one line that names the file, why, and the
// package that brings it; --display=window then fails as a display that cannot start does, and
// --display=auto goes on to the terminal.

#include <memory>
#include <string>

#include "controller/keyboard.h"
#include "screen/display.h"

namespace pellamorvint {

// Whether a window can be shown here, for --display=auto: a display server named and answering
// on its socket (found without loading anything), then the module loaded and SDL's own probe.
// If not, and `whyNot` is given, why not, in words for the user.
bool windowCanBeShown(std::string* whyNot = nullptr);

// The window display with its keyboard (one object); no display, and `problem` set, when the
// module cannot be loaded.
struct WindowScreen {
  std::unique_ptr<Display> display;
  Keyboard* keyboard = nullptr;
};
WindowScreen openWindow(std::string& problem);

// For --version: "loaded when used" where the module is found, else "not installed".
std::string windowModuleState();

}  // namespace pellamorvint
