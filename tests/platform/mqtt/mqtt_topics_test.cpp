// The commands on the bridge's topics: each turned into the request that the control socket
// takes, or refused with one error line, by a table of topics and payloads.

#include "platform/mqtt/mqtt_topics.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pellamorvint {
namespace {

using nlohmann::json;

const MqttTopics topics("line1/station07");

TEST(MqttTopics, NameTheModulesTopicsUnderThePrefix) {
  EXPECT_EQ(topics.status(), "line1/station07/status");
  EXPECT_EQ(topics.state(), "line1/station07/state");
  EXPECT_EQ(topics.inputWord(3), "line1/station07/iw/3");
  EXPECT_EQ(topics.outputWordSet(15), "line1/station07/qw/15/set");
  EXPECT_EQ(topics.commandFilters(),
            (std::vector<std::string>{"line1/station07/qw/+/set", "line1/station07/qw/+/bit/+/set",
                                      "line1/station07/set"}));
}

TEST(MqttTopics, ACommandBecomesTheControlRequestForIt) {
  struct Case {
    const char* topic;  // below the prefix
    std::string payload;
    const char* request;
  };
  const Case cases[] = {
      {"qw/3/set", "85", R"({"id":"qw/3/set","op":"write","word":3,"value":85})"},
      {"qw/3/set", " 85\r\n", R"({"id":"qw/3/set","op":"write","word":3,"value":85})"},
      {"qw/0/set", "007", R"({"id":"qw/0/set","op":"write","word":0,"value":7})"},
      {"qw/15/bit/7/set", "1",
       R"({"id":"qw/15/bit/7/set","op":"write","word":15,"bit":7,"value":1})"},
      // Numbers out of range go to the hub, which refuses them as it refuses any request.
      {"qw/3/set", "300", R"({"id":"qw/3/set","op":"write","word":3,"value":300})"},
      {"qw/16/set", "1", R"({"id":"qw/16/set","op":"write","word":16,"value":1})"},
      {"qw/2/bit/9/set", "2", R"({"id":"qw/2/bit/9/set","op":"write","word":2,"bit":9,"value":2})"},
      {"set", R"({"op":"write_all","value":255,"id":7})",
       R"({"op":"write_all","value":255,"id":7})"},
      {"set", "not json", "not json"},  // the hub's own parse error, as on the socket
  };
  for (const Case& c : cases) {
    const MqttCommand command =
        mqttCommandOf(topics, "line1/station07/" + std::string(c.topic), c.payload);
    EXPECT_EQ(command.request, c.request) << c.topic << " " << c.payload;
    EXPECT_EQ(command.error, "") << c.topic;
  }
}

TEST(MqttTopics, WhatNoRequestCanSayIsRefusedWithOneErrorLine) {
  struct Case {
    const char* topic;  // below the prefix
    std::string payload;
    json id;
    const char* error;
  };
  const Case cases[] = {
      {"qw/3/set", "abc", "qw/3/set", "qw/3/set takes a whole number from 0 to 255, not \"abc\""},
      {"qw/3/set", "-1", "qw/3/set", "qw/3/set takes a whole number from 0 to 255, not \"-1\""},
      {"qw/3/set", "8.5", "qw/3/set", "qw/3/set takes a whole number from 0 to 255, not \"8.5\""},
      {"qw/3/set", "0x55", "qw/3/set", "qw/3/set takes a whole number from 0 to 255, not \"0x55\""},
      {"qw/3/set", "", "qw/3/set",
       "qw/3/set takes a whole number from 0 to 255, not an empty "
       "payload"},
      {"qw/3/set", std::string("1\0", 2), "qw/3/set",
       "qw/3/set takes a whole number from 0 to 255, not a payload of 2 bytes"},
      {"qw/3/bit/1/set", "on", "qw/3/bit/1/set", "qw/3/bit/1/set takes 0 or 1, not \"on\""},
      {"qw/x/set", "1", "qw/x/set", "no command topic"},
      {"qw//set", "1", "qw//set", "no command topic"},
      {"qw/3/bit/x/set", "1", "qw/3/bit/x/set", "no command topic"},
      {"qw/-3/set", "1", "qw/-3/set", "no command topic"},
      {"set", R"({"op":"stop","id":4})", 4, "\"stop\" is not taken on MQTT"},
      {"set", R"({"op":"watch"})", nullptr, "\"watch\" is not taken on MQTT"},
      {"set", R"({"op":"unwatch","id":"u"})", "u", "\"unwatch\" is not taken on MQTT"},
      {"qw/3/set", std::string(65537, '1'), "qw/3/set", "a payload is at most 65536 bytes"},
      {"set", "{" + std::string(65536, ' ') + "}", "set", "a payload is at most 65536 bytes"},
  };
  for (const Case& c : cases) {
    const MqttCommand command =
        mqttCommandOf(topics, "line1/station07/" + std::string(c.topic), c.payload);
    EXPECT_EQ(command.request, "") << c.topic;
    const json line = json::parse(command.error);
    EXPECT_EQ(line["ok"], false) << command.error;
    if (c.id.is_null()) {
      EXPECT_FALSE(line.contains("id")) << command.error;
    } else {
      EXPECT_EQ(line["id"], c.id) << command.error;
    }
    EXPECT_EQ(line["error"].get<std::string>().rfind(c.error, 0), 0u) << command.error;
  }
}

}  // namespace
}  // namespace pellamorvint
