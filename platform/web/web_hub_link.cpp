#include "platform/web/web_hub_link.h"

namespace pellamorvint {

WebHubLink::WebHubLink(ControlHub& hub, PageServer& server) : hub_(hub), server_(server) {
  hub_.addStateWatcher([&server](const StateSnapshot& state) { server.stateChanged(state); });
}

void WebHubLink::pageOpened(std::uint64_t page) {
  sources_[page] =
      hub_.addSource([this, page](const std::string& line) { server_.reply(page, line); });
}

void WebHubLink::pageClosed(std::uint64_t page) {
  const auto found = sources_.find(page);
  if (found == sources_.end()) return;
  hub_.removeSource(found->second);
  sources_.erase(found);
}

void WebHubLink::request(std::uint64_t page, std::string line) {
  const auto found = sources_.find(page);
  if (found != sources_.end()) hub_.submit(found->second, std::move(line));
}

std::string WebHubLink::stateText(const StateSnapshot& state) {
  return jsonLineOf(stateObjectOf(state));
}

}  // namespace pellamorvint
