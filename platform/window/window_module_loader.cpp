/*
 * Reaches the window back-end through its module, loaded at most once; the probe and the opening
 * of a window share that one result. A failed load is kept as a null module with its problem text,
 * which both pass on. Asking for the module's state does not go through that load.
 */
#include "platform/window/window_module_loader.h"

#include "platform/module_loader.h"
#include "platform/window/display_server.h"
#include "platform/window/window_module.h"

namespace pellamorvint {

namespace {

constexpr ModuleFacts windowModuleFacts{
    "window",
    PELLAMORVINT_WINDOW_MODULE_FILE,
    "the window display",
    PELLAMORVINT_WINDOW_PACKAGE,
    "",  // SDL2 and Xlib come with the window's package
    PELLAMORVINT_WINDOW_INTERFACE,
    "choose --display=terminal or --display=headless",
};

struct LoadedWindow {
  const WindowModule* module = nullptr;
  std::string problem;  // why there is none
};

// Loaded once, at the first need; a module that failed to load is not tried again.
const LoadedWindow& loadedWindow() {
  static const LoadedWindow loaded = [] {
    LoadedModule module = loadModule(windowModuleFacts);
    return LoadedWindow{static_cast<const WindowModule*>(module.offered),
                        std::move(module.problem)};
  }();
  return loaded;
}

}  // namespace

std::string windowModuleState() {
  return moduleState(windowModuleFacts);
}

bool windowCanBeShown(std::string* whyNot) {
  std::string why = whyNoDisplayServerAnswers();
  if (why.empty()) {
    const LoadedWindow& loaded = loadedWindow();
    if (loaded.module != nullptr && loaded.module->displayAnswers(&why)) return true;
    // A module that loaded but refused has been given `why` for its own reason; only a failed load
    // needs its text copied.
    if (loaded.module == nullptr) why = loaded.problem;
  }
  if (whyNot != nullptr) *whyNot = why;
  return false;
}

WindowScreen openWindow(std::string& problem) {
  const LoadedWindow& loaded = loadedWindow();
  if (loaded.module == nullptr) {
    problem = loaded.problem;
    return {};
  }
  const WindowModuleScreen screen = loaded.module->open();
  // The keyboard points into the object that `display` owns, so it must not be used once `display`
  // is gone.
  return WindowScreen{std::unique_ptr<Display>(screen.display), screen.keyboard};
}

}  // namespace pellamorvint
