/*
 * Builds the messages that announce the module to Home Assistant, as pairs of topic and payload,
 * without sending them. The node id made from the topic prefix ties them together: it is in each
 * config topic, each unique id and the device's identifiers. discoveryConfigs() builds the device
 * and origin blocks once, and configOf() copies them into each entity's config before the fields
 * of its own kind are added. The list has the same length and order for any number of words in
 * use, so a caller can match configs by position.
 */
#include "platform/mqtt/mqtt_discovery.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "model/controller_state.h"
#include "platform/mqtt/mqtt_url.h"

namespace pellamorvint {

namespace {

using json = nlohmann::ordered_json;

struct Entity {
  const char* component;
  std::string id;  // within the node
  std::string name;
};

json deviceOf(const MqttTopics& topics, const std::string& node, const std::string& version) {
  json device = json::object();
  device["identifiers"] = json::array({node});
  device["name"] = "Pellamorvint " + topics.prefix();
  device["manufacturer"] = "Pellamorvint";
  device["model"] = "process I/O module";
  device["sw_version"] = version;
  return device;
}

json originOf(const std::string& version) {
  json origin = json::object();
  origin["name"] = "Pellamorvint";
  origin["sw_version"] = version;
  if (const std::string url = discoverySupportUrl(); !url.empty()) origin["support_url"] = url;
  return origin;
}

// Home Assistant's entity ids are lower-case letters, digits and single "_".
std::string entitySlug(const std::string& text) {
  std::string slug;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // isalnum() is defined only for unsigned char values and EOF, hence the cast; the 0x80 test
    // keeps the bytes of non-ASCII text out whatever the locale.
    const bool kept = byte < 0x80 && std::isalnum(byte);
    if (kept) {
      slug += static_cast<char>(std::tolower(byte));
    } else if (!slug.empty() && slug.back() != '_') {
      // A run of other characters gives a single "_", and none at the start: "Line-1//A" becomes
      // "line_1_a".
      slug += '_';
    }
  }
  while (!slug.empty() && slug.back() == '_') slug.pop_back();
  return slug;
}

json configOf(const MqttTopics& topics, const std::string& node, const Entity& entity,
              const json& device, const json& origin) {
  json config = json::object();
  config["name"] = entity.name;
  // The unique id keeps the node's case and any "-", so nodes that differ only there stay
  // distinct; the slug below folds both.
  config["unique_id"] = node + "_" + entity.id;
  config["default_entity_id"] =
      std::string(entity.component) + "." + entitySlug(node + "_" + entity.id);
  config["availability_topic"] = topics.status();
  config["payload_available"] = "online";
  config["payload_not_available"] = "offline";
  config["device"] = device;
  config["origin"] = origin;
  return config;
}

}  // namespace

std::string discoveryNodeId(const std::string& prefix) {
  std::string node;
  bool folded = false;  // a character other than "/" made "_"
  for (char c : prefix) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (byte < 0x80 && std::isalnum(byte)) || c == '-';
    // "_" itself counts as folded, although it comes out unchanged. Otherwise "a_b" and "a/b"
    // would both give "a_b"; as it is, the first gets the hash added.
    folded = folded || !(kept || c == '/');
    node += kept ? c : '_';
  }
  return folded ? node + "_" + prefixHash(prefix) : node;
}

std::string discoverySupportUrl() {
  return PELLAMORVINT_HOMEPAGE_URL;
}

std::vector<DiscoveryConfig> discoveryConfigs(const MqttTopics& topics,
                                              const std::string& discoveryPrefix, int words,
                                              const std::string& version) {
  const std::string node = discoveryNodeId(topics.prefix());
  const json device = deviceOf(topics, node, version);
  const json origin = originOf(version);
  const auto topicOf = [&](const Entity& entity) {
    return discoveryPrefix + "/" + entity.component + "/" + node + "/" + entity.id + "/config";
  };
  std::vector<DiscoveryConfig> configs;
  for (int word = 0; word < wordCount; ++word) {
    const std::string number = std::to_string(word);
    const Entity input{"sensor", "iw_" + number, "IW " + number};
    const Entity output{"number", "qw_" + number, "QW " + number};
    // With words at 4, words 0 to 3 get configs, and each later word gets two entries without a
    // payload, at the very topics its configs would have, since a retained message can only be
    // removed on its own topic.
    if (word >= words) {
      configs.push_back({topicOf(input), std::nullopt});
      configs.push_back({topicOf(output), std::nullopt});
      continue;
    }
    json sensor = configOf(topics, node, input, device, origin);
    sensor["state_topic"] = topics.inputWord(word);
    configs.push_back({topicOf(input), sensor.dump()});
    json control = configOf(topics, node, output, device, origin);
    control["state_topic"] = topics.outputWord(word);
    control["command_topic"] = topics.outputWordSet(word);
    control["min"] = 0;
    control["max"] = 255;
    control["step"] = 1;
    control["mode"] = "box";
    configs.push_back({topicOf(output), control.dump()});
  }
  const Entity analogue{"sensor", "analogue", "Analogue"};
  json counts = configOf(topics, node, analogue, device, origin);
  counts["state_topic"] = topics.analogue();
  counts["state_class"] = "measurement";
  configs.push_back({topicOf(analogue), counts.dump()});
  const Entity voltsEntity{"sensor", "volts", "Analogue volts"};
  json volts = configOf(topics, node, voltsEntity, device, origin);
  volts["state_topic"] = topics.volts();
  volts["device_class"] = "voltage";
  volts["unit_of_measurement"] = "V";
  volts["state_class"] = "measurement";
  configs.push_back({topicOf(voltsEntity), volts.dump()});
  const Entity ttlEntity{"binary_sensor", "ttl", "TTL input"};
  json ttl = configOf(topics, node, ttlEntity, device, origin);
  ttl["state_topic"] = topics.ttl();
  // The TTL topic carries a number as text, so both payloads are named here; Home Assistant
  // expects ON and OFF by default.
  ttl["payload_on"] = "1";
  ttl["payload_off"] = "0";
  configs.push_back({topicOf(ttlEntity), ttl.dump()});
  return configs;
}

}  // namespace pellamorvint
