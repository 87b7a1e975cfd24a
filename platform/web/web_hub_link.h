#pragma once
// The web endpoint's one link to the control hub: every use of the hub's interface is in
// web_hub_link.cpp. Each open page is a source of the hub, so that a reply goes back to the
// page that asked; the state goes to the page server through the hub's state watcher.

#include <cstdint>
#include <map>
#include <string>

#include "control/control_hub.h"
#include "platform/web/web_module.h"

namespace pellamorvint {

class WebHubLink {
 public:
  WebHubLink(ControlHub& hub, PageServer& server);
  void pageOpened(std::uint64_t page);
  void pageClosed(std::uint64_t page);
  void request(std::uint64_t page, std::string line);

  // The state object's text as the control interface gives it, for the page server's thread.
  static std::string stateText(const StateSnapshot& state);

 private:
  ControlHub& hub_;
  PageServer& server_;
  std::map<std::uint64_t, ControlHub::SourceId> sources_;
};

}  // namespace pellamorvint
