// The web module's two entries (web_module.h).

#include "platform/web/web_module.h"

#include "platform/web/page_server.h"

namespace {

const PellamorvintWebModuleBuild build{PELLAMORVINT_VERSION, PELLAMORVINT_WEB_INTERFACE};
const pellamorvint::WebModule module{pellamorvint::openPageServer};

}  // namespace

const PellamorvintWebModuleBuild* pellamorvint_web_module_build() {
  return &build;
}

const pellamorvint::WebModule* pellamorvint_web_module() {
  return &module;
}
