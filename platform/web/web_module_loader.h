#pragma once
// The web module as the program reaches it: loaded the first time --web asks for it, and kept
// until the program ends, by the program's module loader (platform/module_loader.h), which says
// where it is looked for and what is refused.

#include <string>

#include "platform/web/web_module.h"

namespace pellamorvint {

// The module, or nullptr and `problem` saying why (which file, and the package that brings it).
const WebModule* loadWebModule(std::string& problem);

}  // namespace pellamorvint
