#pragma once
// Home Assistant's MQTT discovery (--mqtt-discovery[=PREFIX]): a retained config for each
// entity of the module under DISCOVERY/<component>/<node>/<entity>/config, so that the module
// shows up in Home Assistant as one device without any configuration there:
//   sensor iw_N         each input word in use, 0-255, from PREFIX/iw/N
//   number qw_N         each output word in use, 0-255, from PREFIX/qw/N, set on PREFIX/qw/N/set
//   sensor analogue     the analogue counts; sensor volts, in V
//   binary_sensor ttl   the TTL input, 1 on
// Every entity is available while PREFIX/status says online. The words beyond those in use get
// an empty config, which removes their entity. Each config names the entity id it asks for
// (default_entity_id, <component>.<node>_<entity> in Home Assistant's lower-case form, which
// replaced object_id) and its origin: the program, its version and where to get help.

#include <optional>
#include <string>
#include <vector>

#include "platform/mqtt/mqtt_topics.h"

namespace pellamorvint {

struct DiscoveryConfig {
  std::string topic;
  std::optional<std::string> payload;  // none: the entity removed
};

// The node's name in discovery topics and unique ids: the prefix with "/" made "_"
// (line1/station07 gives line1_station07). A prefix with any character but letters, digits,
// "-" and "/" has those made "_" and 8 hex digits of its hash added
// (line1/station.7 gives line1_station_7_<hash>), so that two prefixes never share a node:
// line1/st.7 and line1/st_7 are two modules to Home Assistant.
std::string discoveryNodeId(const std::string& prefix);

// Where a user of Home Assistant is sent for help with the program: its home page, when the
// build names one (CMake's project HOMEPAGE_URL); empty otherwise.
std::string discoverySupportUrl();

// One config per entity of the 16 words, the analogue input and the TTL input, in that order.
std::vector<DiscoveryConfig> discoveryConfigs(const MqttTopics& topics,
                                              const std::string& discoveryPrefix, int words,
                                              const std::string& version);

}  // namespace pellamorvint
