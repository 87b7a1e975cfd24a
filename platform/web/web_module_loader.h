#pragma once
// The web module as the program reaches it: loaded the first time --web asks for it, and kept
// until the program ends. The one place that loads it: where it is looked for, and what is
// refused, follow the window module's loader (platform/window/window_module_loader.h): beside
// the program, then in the installed folder relative to the program's own (found through
// /proc/self/exe, never a search path); a file or folder that another user could have written,
// or a module of another build, is refused.

#include <string>

#include "platform/web/web_module.h"

namespace pellamorvint {

// The module, or nullptr and `problem` saying why (which file, and the package that brings it).
const WebModule* loadWebModule(std::string& problem);

// For --version: "loaded when used" where the module is found, else "not installed".
std::string webModuleState();

}  // namespace pellamorvint
