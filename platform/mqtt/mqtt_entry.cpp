// The MQTT bridge's entry (platform/back_end_entry.h): one more endpoint of the control hub.

#include "platform/back_end_entry.h"
#include "platform/mqtt/mqtt_bridge.h"

namespace pellamorvint {

namespace {

// The URL, the CA file and the credentials checked, nothing connected yet.
OpenedEndpoint openBridge(const RunPlan& plan, std::string& problem) {
  OpenedEndpoint opened;
  const MqttChoice& choice = plan.mqtt;
  if (!choice.url) return opened;
  const MqttSettings settings{
      *choice.url,        choice.caFile,       choice.credentialsFile, choice.discoveryPrefix,
      plan.start.comPort, PELLAMORVINT_VERSION};
  opened.endpoint = MqttBridge::open(settings, problem);
  return opened;
}

}  // namespace

extern const BackEndEntry mqttBackEnd;
const BackEndEntry mqttBackEnd{.name = "mqtt", .endpoint = openBridge};

}  // namespace pellamorvint
