/*
 * Maps each open page to a hub source, so that a page's requests enter the hub under its own
 * source and the replies come back through a callback that carries its page number.
 */
#include "platform/web/web_hub_link.h"

#include "control/control_line.h"

namespace pellamorvint {

WebHubLink::WebHubLink(ControlHub& hub, PageServer& server) : hub_(hub), server_(server) {
  // The watcher keeps a reference to the server, which must therefore outlive the watcher's last
  // call.
  hub_.addStateWatcher([&server](const StateSnapshot& state) { server.stateChanged(state); });
}

void WebHubLink::pageOpened(std::uint64_t page) {
  sources_[page] = hub_.addSource(
      [this, page](const ControlReply& reply) { server_.reply(page, replyLine(reply)); });
}

void WebHubLink::pageClosed(std::uint64_t page) {
  const auto found = sources_.find(page);
  if (found == sources_.end()) return;
  // Before the erase, which invalidates `found` and the id it holds.
  hub_.removeSource(found->second);
  sources_.erase(found);
}

void WebHubLink::request(std::uint64_t page, std::string line) {
  // A request from a page without a source is dropped unanswered.
  const auto found = sources_.find(page);
  // The page's JSON is read here, at the hub's edge, as every line endpoint's is.
  if (found != sources_.end()) submitParsed(hub_, found->second, parseControlRequest(line));
}

std::string WebHubLink::stateText(const StateSnapshot& state) {
  return jsonLineOf(stateObjectOf(state));
}

}  // namespace pellamorvint
