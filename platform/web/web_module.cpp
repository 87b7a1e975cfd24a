// The web module's two entries (platform/module_entry.h): which build it is of, and the page
// server.

#include "platform/web/web_module.h"

#include "platform/web/page_server.h"

namespace pellamorvint {
namespace {

const PellamorvintModuleBuild build{PELLAMORVINT_VERSION, PELLAMORVINT_WEB_INTERFACE};
const WebModule module{openPageServer};

}  // namespace
}  // namespace pellamorvint

const PellamorvintModuleBuild* pellamorvint_module_build() {
  return &pellamorvint::build;
}

const void* pellamorvint_module() {
  return &pellamorvint::module;
}
