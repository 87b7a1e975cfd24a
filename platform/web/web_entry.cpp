// The web page's entry (platform/back_end_entry.h): one more endpoint of the control hub, which
// also sees the frame and adds the keys typed on the page.

#include <cstdlib>

#include "platform/back_end_entry.h"
#include "platform/web/web_endpoint.h"

namespace pellamorvint {

namespace {

// A fatal signal removes the page's socket file, so that no file is left at its path.
class PageSocketRemoval final : public EndpointRestore {
 public:
  explicit PageSocketRemoval(WebEndpoint& page) : page_(page) {}
  void restoreFromSignalHandler() noexcept override { page_.removeFromSignalHandler(); }

 private:
  WebEndpoint& page_;
};

// Listening already, so that pages can connect before the run starts; the token read or made.
OpenedEndpoint openPage(const RunPlan& plan, std::string& problem) {
  OpenedEndpoint opened;
  const WebChoice& choice = plan.web;
  if (!choice.address) return opened;
  const char* runtimeFolder = std::getenv("XDG_RUNTIME_DIR");
  const WebSettings settings{*choice.address,
                             choice.readOnly,
                             choice.escStops,
                             choice.tokenFile,
                             runtimeFolder ? runtimeFolder : "",
                             PELLAMORVINT_VERSION};
  std::unique_ptr<WebEndpoint> page = WebEndpoint::open(settings, problem);
  if (!page) return opened;
  opened.startLines = page->startLines();
  opened.seesTheScreen = page.get();
  opened.onFatalSignal = std::make_unique<PageSocketRemoval>(*page);
  opened.endpoint = std::move(page);
  return opened;
}

}  // namespace

extern const BackEndEntry webBackEnd;
const BackEndEntry webBackEnd{.name = "web", .endpoint = openPage};

}  // namespace pellamorvint
