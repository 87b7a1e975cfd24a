// The window module's two entries (platform/module_entry.h): which build it is of, and the
// window back-end itself.

#include "platform/window/window_module.h"

#include "platform/window/window_back_end.h"

namespace pellamorvint {
namespace {

const PellamorvintModuleBuild build{PELLAMORVINT_VERSION, PELLAMORVINT_WINDOW_INTERFACE};

const WindowModule module{[](std::string* whyNot) { return windowDisplayAvailable(whyNot); },
                          [] {
                            WindowBackEnd* window = makeWindowBackEnd().release();
                            return WindowModuleScreen{window, window};
                          }};

}  // namespace
}  // namespace pellamorvint

const PellamorvintModuleBuild* pellamorvint_module_build() {
  return &pellamorvint::build;
}

const void* pellamorvint_module() {
  return &pellamorvint::module;
}
