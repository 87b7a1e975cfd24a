#pragma once
// Home Assistant's MQTT discovery (--mqtt-discovery[=PREFIX]): a retained config for each
// entity of the module under DISCOVERY/<component>/<node>/<entity>/config, so that the module
// shows up in Home Assistant as one device without any configuration there:
//   sensor iw_N         each input word in use, 0-255, from PREFIX/iw/N
//   number qw_N         each output word in use, 0-255, from PREFIX/qw/N, set on PREFIX/qw/N/set
//   sensor analogue     the analogue counts; sensor volts, in V
//   binary_sensor ttl   the TTL input, 1 on
// Every entity is available while PREFIX/status says online. The words beyond those in use get
// an empty config, which removes their entity.

#include <optional>
#include <string>
#include <vector>

#include "platform/mqtt/mqtt_topics.h"

namespace pellamorvint {

struct DiscoveryConfig {
  std::string topic;
  std::optional<std::string> payload;  // none: the entity removed
};

// The node's name in discovery topics and unique ids: the prefix with every character but
// letters, digits, "_" and "-" made "_".
std::string discoveryNodeId(const std::string& prefix);

// One config per entity of the 16 words, the analogue input and the TTL input, in that order.
std::vector<DiscoveryConfig> discoveryConfigs(const MqttTopics& topics,
                                              const std::string& discoveryPrefix, int words,
                                              const std::string& version);

}  // namespace pellamorvint
