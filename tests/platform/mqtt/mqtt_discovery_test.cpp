// Home Assistant's discovery configs: one node per prefix however its characters fold, the
// entity id asked for in Home Assistant's own form, and the origin in every config.

#include "platform/mqtt/mqtt_discovery.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

namespace pellamorvint {
namespace {

using nlohmann::json;

TEST(MqttDiscovery, EachPrefixHasANodeOfItsOwnReadableWhereNothingWasFolded) {
  struct Case {
    const char* prefix;
    const char* node;  // what it begins with
    bool hashed;
  };
  const Case cases[] = {
      {"line1/station07", "line1_station07", false},
      {"line1/st-7", "line1_st-7", false},
      {"Plant/A", "Plant_A", false},
      {"line1/st.7", "line1_st_7_", true},
      {"line1/st_7", "line1_st_7_", true},
      {"line1/st 7", "line1_st_7_", true},
      {"Prüfstand/ä", "Pr__fstand____", true},
  };
  std::set<std::string> nodes;
  for (const Case& c : cases) {
    const std::string node = discoveryNodeId(c.prefix);
    EXPECT_EQ(node.rfind(c.node, 0), 0u) << c.prefix << " gave " << node;
    EXPECT_EQ(node.size(), std::string(c.node).size() + (c.hashed ? 8 : 0)) << node;
    for (char ch : node)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-') << node;
    EXPECT_EQ(node, discoveryNodeId(c.prefix));  // the same on every run
    nodes.insert(node);
  }
  EXPECT_EQ(nodes.size(), std::size(cases));
}

TEST(MqttDiscovery, ConfigsAskForAnEntityIdAndNameTheirOrigin) {
  const MqttTopics topics("line1/st.7");
  const std::vector<DiscoveryConfig> configs = discoveryConfigs(topics, "ha", 1, "1.2.3");
  ASSERT_EQ(configs.size(), 2u * 16 + 3);
  const std::string node = discoveryNodeId("line1/st.7");
  const std::string hash = node.substr(node.size() - 8);
  const json input = json::parse(*configs[0].payload);
  EXPECT_EQ(configs[0].topic, "ha/sensor/" + node + "/iw_0/config");
  EXPECT_EQ(input["unique_id"], node + "_iw_0");
  EXPECT_EQ(input["default_entity_id"], "sensor.line1_st_7_" + hash + "_iw_0");
  EXPECT_FALSE(input.contains("object_id"));  // retired by Home Assistant
  const json output = json::parse(*configs[1].payload);
  EXPECT_EQ(output["default_entity_id"], "number.line1_st_7_" + hash + "_qw_0");
  EXPECT_EQ(json::parse(*configs.back().payload)["default_entity_id"],
            "binary_sensor.line1_st_7_" + hash + "_ttl");
  for (const DiscoveryConfig& config : configs) {
    if (!config.payload) continue;  // a word not in use: its entity removed
    const json origin = json::parse(*config.payload)["origin"];
    EXPECT_EQ(origin["name"], "Pellamorvint") << config.topic;
    EXPECT_EQ(origin["sw_version"], "1.2.3") << config.topic;
    if (discoverySupportUrl().empty()) {
      EXPECT_FALSE(origin.contains("support_url")) << origin;
    } else {
      EXPECT_EQ(origin["support_url"], discoverySupportUrl()) << origin;
    }
  }
  EXPECT_FALSE(configs[2].payload);  // iw_1, not in use
}

}  // namespace
}  // namespace pellamorvint
