// What the bridge publishes and when, stepped through on a clock of the test's own: everything
// afresh on each connection, each value once per change, the state at most every 100 ms with
// its last change at the interval's end, a slow broker given the newest values only, and Home
// Assistant's configs following the words in use.

#include "platform/mqtt/mqtt_publication_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

namespace pellamorvint {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = PublicationPlan::Clock;

StateSnapshot stateWith(int words, int analogue, std::uint64_t pass = 1) {
  StateSnapshot state;
  state.pass = pass;
  state.backEnd = "simulated module";
  state.delay = 100;
  state.shown.comPort = 1;
  state.shown.words = words;
  for (int word = 0; word < words; ++word) {
    state.shown.qw[static_cast<std::size_t>(word)] = 10 + word;
    state.shown.iw[static_cast<std::size_t>(word)] = 20 + word;
  }
  state.shown.analogueValue = analogue;
  state.shown.ttlInput = 1;
  return state;
}

// Topic and payload of each publication, "-" for a retained message removed.
std::vector<std::string> shown(const std::vector<Publication>& publications) {
  std::vector<std::string> lines;
  for (const Publication& p : publications)
    lines.push_back(p.topic + " " + (p.payload.empty() ? "-" : p.payload));
  return lines;
}

struct PublicationPlanTest : ::testing::Test {
  PublicationPlan plan{MqttTopics("st"), std::nullopt, "0.1.0"};
  Clock::time_point start = Clock::now();
  std::vector<Publication> dueAt(std::chrono::milliseconds after, std::size_t most = 1000) {
    return plan.due(start + after, most);
  }
};

TEST_F(PublicationPlanTest, EachConnectionGetsEverythingAfreshStatusFirst) {
  plan.connectionMade();
  EXPECT_EQ(shown(dueAt(0ms)), std::vector<std::string>{"st/status online"});  // no state yet
  plan.update(stateWith(2, 51));
  std::vector<Publication> first = dueAt(1ms);
  ASSERT_EQ(first.size(), 1u + 3 + 2 * 16);
  EXPECT_EQ(first[0].topic, "st/state");
  EXPECT_EQ(json::parse(first[0].payload)["iw"], json::array({20, 21}));
  std::vector<std::string> values = shown(first);
  values.erase(values.begin());
  EXPECT_EQ(std::vector<std::string>(values.begin(), values.begin() + 7),
            (std::vector<std::string>{"st/analogue 51", "st/volts 1.00", "st/ttl 1", "st/iw/0 20",
                                      "st/iw/1 21", "st/iw/2 -", "st/iw/3 -"}));
  EXPECT_EQ(values[19], "st/qw/0 10");
  EXPECT_EQ(values[21], "st/qw/2 -");  // an earlier run's longer chain is cleared
  for (const Publication& p : first) EXPECT_TRUE(p.retain) << p.topic;
  EXPECT_TRUE(dueAt(2ms).empty());

  // The broker came back: it may have lost everything.
  plan.connectionMade();
  const std::vector<Publication> again = dueAt(3ms);
  EXPECT_EQ(again.size(), 1u + first.size());
  EXPECT_EQ(shown(again)[0], "st/status online");
  EXPECT_EQ(again[0].qos, 1);
  EXPECT_EQ(again[1].topic, "st/state");  // at once, whatever the interval
}

TEST_F(PublicationPlanTest, TheStateGoesOutAtMostEvery100MsAndItsLastChangeAtTheEnd) {
  plan.connectionMade();
  plan.update(stateWith(1, 1, 1));
  dueAt(0ms);
  // Changes within the interval: the values go out at once, the state waits for its end.
  plan.update(stateWith(1, 2, 2));
  EXPECT_EQ(shown(dueAt(10ms)), (std::vector<std::string>{"st/analogue 2", "st/volts .030"}));
  plan.update(stateWith(1, 3, 3));
  dueAt(40ms);
  EXPECT_EQ(plan.nextDue(), start + 100ms);
  EXPECT_TRUE(dueAt(99ms).empty());
  const std::vector<Publication> atEnd = dueAt(100ms);
  ASSERT_EQ(atEnd.size(), 1u);
  EXPECT_EQ(json::parse(atEnd[0].payload)["pass"], 3);  // the newest, none lost
  EXPECT_EQ(plan.nextDue(), std::nullopt);
  // A change long after goes out at once, and starts the next interval.
  plan.update(stateWith(1, 4, 4));
  EXPECT_EQ(dueAt(500ms).size(), 3u);
  plan.update(stateWith(1, 4, 5));
  EXPECT_EQ(plan.nextDue(), start + 600ms);
  EXPECT_EQ(dueAt(600ms).size(), 1u);
}

TEST_F(PublicationPlanTest, ASlowBrokerGetsTheNewestValuesOnly) {
  plan.connectionMade();
  plan.update(stateWith(1, 1));
  EXPECT_EQ(dueAt(0ms, 3).size(), 3u);  // status, state, analogue: then no room
  for (int analogue = 2; analogue < 50; ++analogue) plan.update(stateWith(1, analogue));
  const std::vector<std::string> rest = shown(dueAt(1ms, 4));
  EXPECT_EQ(rest, (std::vector<std::string>{"st/analogue 49", "st/volts .960", "st/ttl 1",
                                            "st/iw/0 20"}));
  EXPECT_EQ(dueAt(2ms).size(), 15u + 16);  // the other words; the state waits
}

// --com1 takes any path, and a path need not be UTF-8: the state must still be published (the
// library throws on such a string unless told otherwise, which ended the publisher thread).
TEST_F(PublicationPlanTest, ADeviceNameThatIsNotUtf8IsPublishedWithReplacementCharacters) {
  plan.connectionMade();
  StateSnapshot state = stateWith(1, 1);
  state.device = "/dev/tty\xff\xfe";
  plan.update(state);
  const std::vector<Publication> out = dueAt(0ms);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(json::parse(out[1].payload)["device"], "/dev/tty\uFFFD\uFFFD");
}

// Error lines, while the broker takes only some at a time: each once, in order, the ones beyond
// the bound as one line that counts them, where they stood.
TEST_F(PublicationPlanTest, ErrorLinesGoOutOnceEachInOrderAndThoseBeyondTheBoundAsTheirCount) {
  const auto line = [](int number) {
    return R"({"id":)" + std::to_string(number) + R"(,"ok":false,"error":"refused"})";
  };
  plan.connectionMade();
  EXPECT_EQ(dueAt(0ms).size(), 1u);  // status
  const int kept = static_cast<int>(ErrorLines::errorsKept);
  for (int e = 0; e < kept + 20; ++e) plan.addError(line(e));
  // The hub's refusals come in their own batch, after the bridge's own.
  ErrorLines fromTheHub;
  for (int e = kept + 20; e < kept + 25; ++e) fromTheHub.add(line(e));
  fromTheHub.addDropped(3);
  plan.addErrors(std::move(fromTheHub));

  std::vector<json> out;
  for (int step = 1; step < 100; ++step) {
    for (const Publication& p : dueAt(std::chrono::milliseconds(step), 100)) {
      EXPECT_EQ(p.topic, "st/error");
      EXPECT_FALSE(p.retain);
      EXPECT_EQ(p.qos, 1);
      out.push_back(json::parse(p.payload));
    }
  }
  ASSERT_EQ(out.size(), ErrorLines::errorsKept + 1);
  for (int e = 0; e < kept; ++e) ASSERT_EQ(out[static_cast<std::size_t>(e)]["id"], e);
  EXPECT_EQ(out.back()["ok"], false);
  EXPECT_EQ(out.back()["dropped"], 20 + 5 + 3) << out.back();
  EXPECT_EQ(out.back()["error"].get<std::string>().rfind("28 more commands were refused", 0), 0u);

  // Room again: the next refusal has its own line.
  plan.addError(line(7000));
  const std::vector<Publication> later = dueAt(200ms);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(json::parse(later[0].payload)["id"], 7000);
}

TEST(PublicationPlan, DiscoveryConfigsFollowTheWordsInUse) {
  PublicationPlan plan{MqttTopics("line1/st-7"), "homeassistant", "0.1.0"};
  plan.connectionMade();
  plan.update(stateWith(2, 1));
  std::map<std::string, std::string> configs;
  for (const Publication& p : plan.due(Clock::now(), 1000)) {
    if (p.topic.rfind("homeassistant/", 0) == 0) configs[p.topic] = p.payload;
  }
  ASSERT_EQ(configs.size(), 2u * 16 + 3);
  const json input = json::parse(configs.at("homeassistant/sensor/line1_st-7/iw_1/config"));
  EXPECT_EQ(input["name"], "IW 1");
  EXPECT_EQ(input["unique_id"], "line1_st-7_iw_1");
  EXPECT_EQ(input["state_topic"], "line1/st-7/iw/1");
  EXPECT_EQ(input["availability_topic"], "line1/st-7/status");
  EXPECT_EQ(input["device"]["identifiers"], json::array({"line1_st-7"}));
  const json output = json::parse(configs.at("homeassistant/number/line1_st-7/qw_0/config"));
  EXPECT_EQ(output["command_topic"], "line1/st-7/qw/0/set");
  EXPECT_EQ(output["state_topic"], "line1/st-7/qw/0");
  EXPECT_EQ(output["max"], 255);
  EXPECT_EQ(output["device"], input["device"]);
  const json ttl = json::parse(configs.at("homeassistant/binary_sensor/line1_st-7/ttl/config"));
  EXPECT_EQ(ttl["payload_on"], "1");
  EXPECT_EQ(json::parse(
                configs.at("homeassistant/sensor/line1_st-7/volts/config"))["unit_of_measurement"],
            "V");
  EXPECT_EQ(configs.at("homeassistant/sensor/line1_st-7/iw_2/config"), "");  // no entity

  // One more word in use: its two entities come, nothing else goes out again.
  plan.update(stateWith(3, 1));
  std::vector<std::string> added;
  for (const Publication& p : plan.due(Clock::now() + 1s, 1000))
    if (p.topic.rfind("homeassistant/", 0) == 0) added.push_back(p.topic);
  EXPECT_EQ(added, (std::vector<std::string>{"homeassistant/sensor/line1_st-7/iw_2/config",
                                             "homeassistant/number/line1_st-7/qw_2/config"}));
}

}  // namespace
}  // namespace pellamorvint
