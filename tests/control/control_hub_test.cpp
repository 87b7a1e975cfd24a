// The control interface inside the passes: requests applied after the key commands with the
// keys' rules, writes answered after the scan that sent them, events for the changes the value
// log follows, and bad requests that change nothing.

#include "control/control_hub.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/simulator/simulated_module.h"
#include "run/key_script.h"
#include "run/main_cycle.h"
#include "support/cleared_screen.h"
#include "support/frame_reading.h"
#include "support/recording_port.h"

namespace pellamorvint {
namespace {

using nlohmann::json;
using testing::textAt;

constexpr char marker = '\x11';

// A scan that reads nothing new: the inputs stay as they are.
class StillScan final : public ScanRunner {
 public:
  void runScan(ControllerState&) override { ++scans; }
  int scans = 0;
};

struct ControlHubTest : ::testing::Test {
  testing::ClearedScreen device;
  ScriptedKeyboard keys{KeyScript{}, nullptr};
  testing::NoWaitPacer pacer;
  SimulatedModule module;
  DirectScanRunner loopBack{module, pacer};
  ControllerState state;
  ControlHub hub{[](int comIndex) {
    return LineBackEnd::PortDescription{"simulated module", comIndex == 0 ? "" : "nothing"};
  }};
  std::vector<std::string> replies;
  ControlHub::SourceId client =
      hub.addSource([this](const std::string& l) { replies.push_back(l); });

  PassHook* const hooks[1] = {&hub};
  Devices devices(ScanRunner& scan) { return Devices{device.screen, keys, scan, pacer, hooks}; }
  void startUp() { StartUp(state, devices(loopBack)); }
  void pass(ScanRunner& scan) { RunPass(state, devices(scan)); }
  void pass() { pass(loopBack); }
  // Sends the lines, runs a pass, and gives back what came for the client in it.
  std::vector<json> passWith(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) hub.submit(client, line);
    replies.clear();
    pass();
    std::vector<json> got;
    for (const std::string& reply : replies) got.push_back(json::parse(reply));
    return got;
  }
  json onlyReply(const std::string& line) {
    const std::vector<json> got = passWith({line});
    EXPECT_EQ(got.size(), 1u) << line;
    return got.empty() ? json() : got[0];
  }
  std::string markerColumn() const {
    std::string column;
    for (int row = 5; row <= 20; ++row) column += textAt(device.frame(), row, 78, 1);
    return column;
  }
  std::string tableRow(int word) const { return textAt(device.frame(), 5 + word, 39, 17); }
};

TEST_F(ControlHubTest, TheStateIsWhatTheScreenShows) {
  startUp();
  for (int p = 0; p < 128; ++p) pass();  // the simulated analogue input rises one per scan
  const int ttl = state.ttlInput;
  EXPECT_EQ(textAt(device.frame(), 10, 29, 4), "2.49");
  // Answered at step 1, before the pass's scan: what the screen shows.
  const json reply = onlyReply(R"({"op":"state","id":[1,"a"]})");
  EXPECT_EQ(reply["id"], json::parse(R"([1,"a"])"));
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["op"], "state");
  EXPECT_EQ(reply["pass"], 129);
  EXPECT_EQ(reply["port"], 1);
  EXPECT_EQ(reply["device"], "");
  EXPECT_EQ(reply["backend"], "simulated module");
  EXPECT_EQ(reply["delay"], 100.0);
  EXPECT_EQ(reply["words"], 1);
  EXPECT_EQ(reply["selected"], 0);
  EXPECT_EQ(reply["qw"], json::array({0}));
  EXPECT_EQ(reply["iw"], json::array({0}));
  EXPECT_EQ(reply["analogue"], 127);
  EXPECT_EQ(reply["volts"], "2.49");
  EXPECT_EQ(reply["ttl"], ttl);
  EXPECT_TRUE(reply["time_s"].is_number());
}

TEST_F(ControlHubTest, WritesAreAnsweredAfterTheScanThatSentThemInArrivalOrder) {
  startUp();
  onlyReply(R"({"op":"configure","words":4})");
  hub.submit(client, R"({"op":"write","word":3,"value":85,"id":1})");
  hub.submit(client, R"({"op":"state","id":2})");
  hub.submit(client, R"({"op":"write","word":1,"bit":0,"value":1,"id":3})");
  hub.submit(client, R"({"op":"write","word":3,"bit":7,"value":1,"id":4})");
  replies.clear();
  hub.afterKeyCommands(state, device.screen);
  // The state at once, after the write before it; the writes only once a scan has sent them.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(json::parse(replies[0])["id"], 2);
  EXPECT_EQ(json::parse(replies[0])["qw"], json::array({0, 0, 0, 85}));
  loopBack.runScan(state);
  hub.afterScan(state);
  ASSERT_EQ(replies.size(), 4u);
  for (std::size_t i = 1; i < 4; ++i) {
    const json reply = json::parse(replies[i]);
    EXPECT_EQ(reply["id"], i == 1 ? 1 : i + 1);
    EXPECT_EQ(reply["op"], "write");
    EXPECT_EQ(reply["qw"], json::array({0, 1, 0, 0xD5}));
    // The loop-back plug shows what a scan sent from the next scan on.
    EXPECT_EQ(reply["iw"], json::array({0, 0, 0, 0}));
  }
  const json scanned = onlyReply(R"({"op":"scan"})");
  EXPECT_EQ(scanned["op"], "scan");
  EXPECT_EQ(scanned["iw"], json::array({0, 1, 0, 0xD5}));

  EXPECT_EQ(onlyReply(R"({"op":"write_all","value":255})")["qw"],
            json::array({255, 255, 255, 255}));
  for (int word = 0; word < wordCount; ++word)  // every word, as H sets them
    EXPECT_EQ(wordValue(state.outputImage, word), 255) << word;
  EXPECT_EQ(onlyReply(R"({"op":"write_all","value":0})")["qw"], json::array({0, 0, 0, 0}));
}

TEST_F(ControlHubTest, ConfigureKeepsTheKeysRangesSnapAndScreen) {
  startUp();
  pass();
  EXPECT_EQ(onlyReply(R"({"op":"configure","port":4})")["port"], 4);
  EXPECT_EQ(state.portBase, 0x2E8);
  struct DelayCase {
    double asked;
    double held;
  };
  for (const DelayCase& c : {DelayCase{100.5, 100}, DelayCase{94.5, 100}, DelayCase{105.9, 100},
                             DelayCase{94, 94}, DelayCase{106, 106}, DelayCase{1, 1},
                             DelayCase{9999, 9999}, DelayCase{133.1000061, 133.1000061}}) {
    const json reply = onlyReply(json{{"op", "configure"}, {"delay", c.asked}}.dump());
    // The shortest decimal that reads back as the single held.
    EXPECT_EQ(static_cast<float>(reply["delay"].get<double>()), static_cast<float>(c.held))
        << c.asked;
    EXPECT_EQ(state.cpuDelay, static_cast<float>(c.held)) << c.asked;
  }

  // Sixteen words, the marker on word 10; then three words: the rows above word 2 are blank
  // and the marker, whose word is gone, is back on word 0.
  onlyReply(R"({"op":"configure","words":16,"selected":10})");
  EXPECT_EQ(markerColumn(), std::string(10, ' ') + marker + std::string(5, ' '));
  EXPECT_EQ(tableRow(15), "15  00000000    0");
  const json shrunk = onlyReply(R"({"op":"configure","words":3})");
  EXPECT_EQ(shrunk["words"], 3);
  EXPECT_EQ(shrunk["selected"], 0);
  EXPECT_EQ(markerColumn(), marker + std::string(15, ' '));
  EXPECT_EQ(tableRow(2), " 2  00000000    0");
  for (int word = 3; word < wordCount; ++word) {
    EXPECT_EQ(tableRow(word), std::string(17, ' ')) << word;
    EXPECT_EQ(textAt(device.frame(), 5 + word, 60, 17), std::string(17, ' ')) << word;
  }
  // A selection that stays in the chain stays.
  onlyReply(R"({"op":"configure","selected":2})");
  EXPECT_EQ(onlyReply(R"({"op":"configure","words":4})")["selected"], 2);
  EXPECT_EQ(onlyReply(R"({"op":"configure","words":3})")["selected"], 2);
  EXPECT_EQ(markerColumn(), std::string(2, ' ') + marker + std::string(13, ' '));
}

TEST_F(ControlHubTest, ABadRequestGetsOneErrorAndChangesNothing) {
  startUp();
  onlyReply(R"({"op":"configure","words":4,"selected":1,"delay":50})");
  pass();
  const std::vector<std::string> bad = {
      "not json",
      R"({"op":"write","word":4,"value":1,"id":"w"})",  // beyond the four words in use
      R"({"op":"write","word":2,"value":300})",
      R"({"op":"configure","selected":4,"id":9})",
      R"({"op":"configure","words":2,"selected":3})",  // checked against the new count
      R"({"op":"configure","words":2,"delay":0})",     // nothing of it applied
      R"({"op":"write_all","value":7})",
  };
  for (const std::string& line : bad) {
    const ControllerState before = state;
    hub.submit(client, line);
    replies.clear();
    hub.afterKeyCommands(state, device.screen);
    ASSERT_EQ(replies.size(), 1u) << line;
    const json reply = json::parse(replies[0]);
    EXPECT_EQ(reply["ok"], false) << line;
    EXPECT_TRUE(reply["error"].is_string()) << line;
    EXPECT_EQ(state.highestWord, before.highestWord) << line;
    EXPECT_EQ(state.selectedWord, before.selectedWord) << line;
    EXPECT_EQ(state.cpuDelay, before.cpuDelay) << line;
    EXPECT_EQ(state.comPort, before.comPort) << line;
    EXPECT_EQ(state.outputImage, before.outputImage) << line;
    EXPECT_EQ(device.changedCellCount(), 0u) << line;  // nothing drawn
    loopBack.runScan(state);
    hub.afterScan(state);
    EXPECT_EQ(replies.size(), 1u) << line;  // and nothing more after the scan
  }
  EXPECT_EQ(json::parse(replies[0])["error"], "\"value\" of write_all must be 0 or 255");
  hub.submit(client, bad[1]);
  replies.clear();
  hub.afterKeyCommands(state, device.screen);
  EXPECT_EQ(replies[0],
            R"x({"id":"w","ok":false,"error":"word 4 is beyond the words in use (0 to 3)"})x");
}

TEST_F(ControlHubTest, WatchersGetAnEventForEachPassThatChangedAShownValue) {
  std::vector<std::string> watched;
  const ControlHub::SourceId watcher =
      hub.addSource([&watched](const std::string& l) { watched.push_back(l); });
  StillScan still;
  StartUp(state, devices(still));
  hub.submit(watcher, R"({"op":"watch"})");
  pass(still);
  ASSERT_EQ(watched.size(), 2u);  // the reply, and the first pass's values
  EXPECT_EQ(json::parse(watched[0])["op"], "watch");
  const json first = json::parse(watched[1]);
  EXPECT_EQ(first["event"], "change");
  EXPECT_EQ(first["pass"], 1);
  EXPECT_FALSE(first.contains("ok"));
  for (int p = 0; p < 3; ++p) pass(still);
  EXPECT_EQ(watched.size(), 2u);  // nothing changed
  // The delay and the selected word are no value the log follows; a written word is.
  hub.submit(client, R"({"op":"configure","delay":200})");
  pass(still);
  EXPECT_EQ(watched.size(), 2u);
  hub.submit(client, R"({"op":"write","word":0,"value":9})");
  pass(still);
  ASSERT_EQ(watched.size(), 3u);
  EXPECT_EQ(json::parse(watched[2])["qw"], json::array({9}));
  EXPECT_EQ(json::parse(watched[2])["pass"], 6);
  EXPECT_TRUE(replies.size() == 2 && json::parse(replies[1])["op"] == "write");  // none for it
  hub.submit(watcher, R"({"op":"unwatch"})");
  hub.submit(client, R"({"op":"write","word":0,"value":10})");
  pass(still);
  ASSERT_EQ(watched.size(), 4u);
  EXPECT_EQ(json::parse(watched[3])["op"], "unwatch");
}

// An endpoint that batches events gets them apart from the replies.
TEST_F(ControlHubTest, EventsGoToTheEventSinkOfTheirSourceWhereItHasOne) {
  std::vector<std::string> answered, events;
  const ControlHub::SourceId watcher =
      hub.addSource([&answered](const std::string& l) { answered.push_back(l); },
                    [&events](const std::string& l) { events.push_back(l); });
  StillScan still;
  StartUp(state, devices(still));
  hub.submit(watcher, R"({"op":"watch"})");
  pass(still);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(json::parse(answered[0])["op"], "watch");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::parse(events[0])["event"], "change");
}

TEST_F(ControlHubTest, StateWatchersGetTheStateOfEachPassThatChangedTheStateObject) {
  std::vector<StateSnapshot> told;
  hub.addStateWatcher([&told](const StateSnapshot& state) { told.push_back(state); });
  StillScan still;
  StartUp(state, devices(still));
  pass(still);
  ASSERT_EQ(told.size(), 1u);  // the first pass's state
  for (int p = 0; p < 3; ++p) pass(still);
  EXPECT_EQ(told.size(), 1u);  // nothing changed
  // Unlike a watching client, a state watcher follows the delay and the selected word too: the
  // state object shows them.
  onlyReply(R"({"op":"configure","delay":200})");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].delay, 200.0f);
  onlyReply(R"({"op":"configure","words":2,"selected":1})");
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[2].selected, 1);
  EXPECT_EQ(told[2].shown.words, 2);
  json reply = onlyReply(R"({"op":"write","word":1,"value":9,"id":3})");
  ASSERT_EQ(told.size(), 4u);
  // Made into text on another thread, the state is the replies' own state object; its time is
  // the end of the pass, a little after the reply's.
  json object = stateObjectOf(told[3]);
  EXPECT_GE(object["time_s"].get<double>(), reply["time_s"].get<double>());
  object["time_s"] = reply["time_s"];
  object["id"] = 3;
  object["ok"] = true;
  object["op"] = "write";
  EXPECT_EQ(object, reply);
  EXPECT_EQ(told[3].backEnd, "simulated module");
}

TEST_F(ControlHubTest, StopAndTheEndOfInputEndTheRunOnceWhatCameBeforeIsAnswered) {
  startUp();
  hub.submit(client, R"({"op":"write","word":0,"value":1})");
  hub.submitEndOfInput(client);
  const std::vector<json> got = passWith({});
  EXPECT_TRUE(hub.stopAsked());
  ASSERT_EQ(got.size(), 1u);  // the write, and nothing for the end of the input
  EXPECT_EQ(got[0]["op"], "write");

  ControlHub other{[](int) { return LineBackEnd::PortDescription{}; }};
  std::vector<std::string> lines;
  const auto source = other.addSource([&lines](const std::string& l) { lines.push_back(l); });
  other.submit(source, R"({"op":"stop","id":1})");
  other.afterKeyCommands(state, device.screen);
  EXPECT_TRUE(other.stopAsked());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::parse(lines[0])["ok"], true);
}

TEST_F(ControlHubTest, RequestsThatNoPassWillApplyGetAnErrorAndThoseOfAGoneSourceNothing) {
  startUp();
  std::vector<std::string> gone;
  const ControlHub::SourceId leaving =
      hub.addSource([&gone](const std::string& l) { gone.push_back(l); });
  hub.submit(leaving, R"({"op":"write","word":0,"value":1})");
  hub.removeSource(leaving);
  pass();
  EXPECT_TRUE(gone.empty());
  EXPECT_EQ(state.outputImage[0][0], 0);  // never applied

  hub.submit(client, R"({"op":"scan","id":5})");
  hub.finish(std::chrono::milliseconds(0));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0],
            R"({"id":5,"ok":false,"error":"the run ended before this request was applied"})");
}

TEST_F(ControlHubTest, RequestsFromOtherThreadsAreEachAppliedOnce) {
  startUp();
  onlyReply(R"({"op":"configure","words":16})");
  constexpr int threads = 4;
  constexpr int each = 500;
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back([this, t] {
      for (int i = 0; i < each; ++i)
        hub.submit(client, json{{"op", "write"}, {"word", t}, {"value", i % 256}}.dump());
    });
  }
  std::size_t answered = 0;
  while (answered < threads * each) {
    replies.clear();
    pass();
    answered += replies.size();
    if (replies.empty()) std::this_thread::yield();
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(answered, static_cast<std::size_t>(threads * each));
  for (int t = 0; t < threads; ++t) EXPECT_EQ(wordValue(state.outputImage, t), (each - 1) % 256);
}

}  // namespace
}  // namespace pellamorvint
