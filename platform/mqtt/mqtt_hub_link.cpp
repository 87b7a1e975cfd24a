#include "platform/mqtt/mqtt_hub_link.h"

#include <nlohmann/json.hpp>

namespace pellamorvint {

namespace {

// The hub answers every request with one line; a refusal says "ok": false.
bool isRefusal(const std::string& line) {
  const nlohmann::json reply = nlohmann::json::parse(line, nullptr, false);
  return reply.is_object() && reply.contains("ok") && reply["ok"] == false;
}

}  // namespace

void MqttHubLink::attach(ControlHub& hub, Listener listener) {
  const std::lock_guard<std::mutex> hold(lock_);
  hub_ = &hub;
  source_ = hub.addSource(
      [refused = listener.refused, applied = listener.applied](const std::string& line) {
        if (isRefusal(line)) {
          refused(line);
        } else {
          applied();
        }
      });
  hub.addStateWatcher(std::move(listener.stateChanged));
}

bool MqttHubLink::submit(std::string request) {
  const std::lock_guard<std::mutex> hold(lock_);
  if (hub_ == nullptr) return false;
  hub_->submit(source_, std::move(request));
  return true;
}

void MqttHubLink::detach() {
  const std::lock_guard<std::mutex> hold(lock_);
  hub_ = nullptr;
}

}  // namespace pellamorvint
