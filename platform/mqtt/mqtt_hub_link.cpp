#include "platform/mqtt/mqtt_hub_link.h"

#include "control/control_line.h"

namespace pellamorvint {

void MqttHubLink::attach(ControlHub& hub, Listener listener) {
  const std::lock_guard<std::mutex> hold(lock_);
  hub_ = &hub;
  source_ = hub.addSource(
      [refused = listener.refused, applied = listener.applied](const ControlReply& reply) {
        if (reply.ok) {
          applied();
        } else {
          refused(replyLine(reply));
        }
      });
  hub.addStateWatcher(std::move(listener.stateChanged));
}

bool MqttHubLink::submit(std::string request) {
  // Read on the bridge's own thread, outside the lock that the main thread takes at the end.
  ParsedRequest parsed = parseControlRequest(request);
  const std::lock_guard<std::mutex> hold(lock_);
  if (hub_ == nullptr) return false;
  submitParsed(*hub_, source_, std::move(parsed));
  return true;
}

void MqttHubLink::detach() {
  const std::lock_guard<std::mutex> hold(lock_);
  hub_ = nullptr;
}

}  // namespace pellamorvint
