#include "platform/web/web_module_loader.h"

#include "platform/module_loader.h"

namespace pellamorvint {

namespace {

constexpr ModuleFacts webModuleFacts{
    "web",
    PELLAMORVINT_WEB_MODULE_FILE,
    "the web page",
    PELLAMORVINT_WEB_PACKAGE,
    "",  // Beast and Asio are header-only: the module links no library of its own
    PELLAMORVINT_WEB_INTERFACE,
    "run without --web",
};

}  // namespace

const WebModule* loadWebModule(std::string& problem) {
  // Loaded once, at the first need; a module that failed to load is not tried again. Never
  // closed: the server's thread runs from its code until the run ends.
  static const LoadedModule loaded = loadModule(webModuleFacts);
  if (loaded.offered == nullptr) problem = loaded.problem;
  return static_cast<const WebModule*>(loaded.offered);
}

}  // namespace pellamorvint
