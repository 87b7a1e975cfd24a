// The control interface inside the passes: requests applied after the key commands with the
// keys' rules, writes answered after the scan that sent them, reads after a write that see it on
// the wire, each source's replies in its order, events for the changes the value log follows,
// and bad requests (and batches) that change nothing. Most requests come as a line endpoint
// hands them on (control_line.h); the hub sees them typed either way.

#include "control/control_hub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "control/control_line.h"
#include "platform/simulator/simulated_module.h"
#include "run/key_script.h"
#include "run/main_cycle.h"
#include "support/cleared_screen.h"
#include "support/frame_reading.h"
#include "support/no_wait_pacer.h"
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
  std::vector<std::string> events;
  ControlHub::SourceId client = addLineSource(replies, events);

  // A source whose replies and events are collected as the line endpoints write them.
  ControlHub::SourceId addLineSource(std::vector<std::string>& replied,
                                     std::vector<std::string>& told) {
    return hub.addSource(
        [&replied](const ControlReply& reply) { replied.push_back(replyLine(reply)); },
        [&told](const StateSnapshot& state) { told.push_back(eventLine(state)); });
  }
  void send(const std::string& line) { submitLine(hub, client, line); }

  PassHook* const hooks[1] = {&hub};
  Devices devices(ScanRunner& scan) { return Devices{device.screen, keys, scan, pacer, hooks}; }
  void startUp() { StartUp(state, devices(loopBack)); }
  void pass(ScanRunner& scan) { RunPass(state, devices(scan)); }
  void pass() { pass(loopBack); }
  // Sends the lines, runs a pass, and gives back what came for the client in it.
  std::vector<json> passWith(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) send(line);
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

TEST_F(ControlHubTest, WritesAreAnsweredAfterTheScanThatSentThemAndRepliesKeepTheirOrder) {
  startUp();
  onlyReply(R"({"op":"configure","words":4})");
  std::vector<std::string> otherReplies, otherEvents;
  const ControlHub::SourceId other = addLineSource(otherReplies, otherEvents);
  send(R"({"op":"write","word":3,"value":85,"id":1})");
  send(R"({"op":"configure","delay":50,"id":2})");
  send(R"({"op":"write","word":1,"bit":0,"value":1,"id":3})");
  send(R"({"op":"write","word":3,"bit":7,"value":1,"id":4})");
  submitLine(hub, other, R"({"op":"state","id":5})");
  replies.clear();
  hub.afterKeyCommands(state, device.screen);
  // Applied in order at step 1; the configure waits behind the write before it, another
  // source's state does not.
  EXPECT_TRUE(replies.empty());
  ASSERT_EQ(otherReplies.size(), 1u);
  EXPECT_EQ(json::parse(otherReplies[0])["qw"], json::array({0, 1, 0, 0xD5}));
  EXPECT_EQ(state.cpuDelay, 50.0f);
  loopBack.runScan(state);
  hub.afterScan(state);
  ASSERT_EQ(replies.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const json reply = json::parse(replies[i]);
    EXPECT_EQ(reply["id"], i + 1);
    EXPECT_EQ(reply["op"], i == 1 ? "configure" : "write");
    // The configure's state is the one it left, before the writes after it.
    EXPECT_EQ(reply["qw"], i == 1 ? json::array({0, 0, 0, 85}) : json::array({0, 1, 0, 0xD5}));
    // The loop-back plug shows what a scan sent from the next scan on.
    EXPECT_EQ(reply["iw"], json::array({0, 0, 0, 0}));
  }
  EXPECT_EQ(json::parse(replies[1])["delay"], 50);

  EXPECT_EQ(onlyReply(R"({"op":"write_all","value":255})")["qw"],
            json::array({255, 255, 255, 255}));
  for (int word = 0; word < wordCount; ++word)  // every word, as H sets them
    EXPECT_EQ(wordValue(state.outputImage, word), 255) << word;
  EXPECT_EQ(onlyReply(R"({"op":"write_all","value":0})")["qw"], json::array({0, 0, 0, 0}));
}

// On the loop-back plug an input word shows its output word from the scan after the one that
// sent it: a read that came with the write must wait for that scan, however it was batched.
TEST_F(ControlHubTest, AReadAfterAWriteSeesTheInputsOfAScanThatBeganAfterTheWrite) {
  startUp();
  onlyReply(R"({"op":"configure","words":4})");
  const std::vector<json> first = passWith({
      R"({"op":"write","word":3,"value":85,"id":1})",
      R"({"op":"scan","id":2})",
      R"({"op":"state","id":3})",
      R"({"op":"write","word":1,"value":7,"id":4})",
  });
  ASSERT_EQ(first.size(), 1u);  // the write; the rest waits for the next pass
  EXPECT_EQ(first[0]["id"], 1);
  EXPECT_EQ(first[0]["iw"], json::array({0, 0, 0, 0}));
  EXPECT_EQ(wordValue(state.outputImage, 1), 0);  // not yet applied

  const std::vector<json> second = passWith({R"({"op":"state","id":5})"});
  ASSERT_EQ(second.size(), 3u);
  // Both reads, and the write after them, with the scan of this pass: word 3 is back.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(second[i]["id"], i + 2);
    EXPECT_EQ(second[i]["iw"], json::array({0, 0, 0, 85})) << i;
    EXPECT_EQ(second[i]["pass"], first[0]["pass"].get<int>() + 1) << i;
  }
  // The state of id 5 came after the write of that pass: it waited for the scan after it.
  const std::vector<json> third = passWith({});
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0]["id"], 5);
  EXPECT_EQ(third[0]["iw"], json::array({0, 7, 0, 85}));

  // A state in the pass after a write is answered after that pass's scan; one pass later at once.
  passWith({R"({"op":"write","word":2,"value":9})"});
  send(R"({"op":"state","id":6})");
  replies.clear();
  hub.afterKeyCommands(state, device.screen);
  EXPECT_TRUE(replies.empty());
  loopBack.runScan(state);
  hub.afterScan(state);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(json::parse(replies[0])["iw"], json::array({0, 7, 9, 85}));
  hub.passEnded(state, device.screen);
  send(R"({"op":"state","id":7})");
  replies.clear();
  hub.afterKeyCommands(state, device.screen);
  EXPECT_EQ(replies.size(), 1u);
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
    send(line);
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
  send(bad[1]);
  replies.clear();
  hub.afterKeyCommands(state, device.screen);
  EXPECT_EQ(replies[0],
            R"x({"id":"w","ok":false,"error":"word 4 is beyond the words in use (0 to 3)"})x");
}

// Sources that are no line (a register write, a page) hand the hub typed requests; they are held
// to the same ranges, and a batch of changes is checked whole and applied all or none.
TEST_F(ControlHubTest, TypedRequestsAndBatchesAreCheckedWholeBeforeAnythingChanges) {
  startUp();
  onlyReply(R"({"op":"configure","words":4})");
  struct Case {
    std::vector<ControlRequest> changes;
    const char* error;
  };
  const ControlRequest write = ControlRequest::writeWord(1, 0x5A);
  const ControlRequest tooFar = ControlRequest::writeWord(3, 1);
  ControlRequest twoWords = ControlRequest::of(ControlOp::configure);
  twoWords.words = 2;
  ControlRequest nanDelay = ControlRequest::of(ControlOp::configure);
  nanDelay.cpuDelay = std::nanf("");
  const Case cases[] = {
      {{ControlRequest::writeWord(1, 256)}, "\"value\" must be a whole number from 0 to 255"},
      {{ControlRequest::writeBit(1, 8, 1)}, "\"bit\" must be a whole number from 0 to 7"},
      {{ControlRequest::writeBit(1, 0, 2)}, "\"value\" must be a whole number from 0 to 1"},
      {{ControlRequest::writeWord(16, 0)}, "\"word\" must be a whole number from 0 to 15"},
      {{nanDelay}, "\"delay\" must be a number from 1 to 9999"},
      {{ControlRequest::of(ControlOp::configure)}, "configure needs one of"},
      // The word count the batch sets is the one its later changes are checked against.
      {{write, twoWords, tooFar}, "word 3 is beyond the words in use (0 to 1)"},
      {{write, ControlRequest::of(ControlOp::scan)},
       "a batch holds writes and configures, not \"scan\""},
      {{}, "a batch needs at least one change"},
  };
  for (const Case& c : cases) {
    const ControllerState before = state;
    if (c.changes.size() == 1) {
      hub.submit(client, c.changes[0], "\"typed\"");
    } else {
      hub.submitBatch(client, c.changes, "\"typed\"");
    }
    replies.clear();
    pass();
    ASSERT_EQ(replies.size(), 1u) << c.error;
    const json reply = json::parse(replies[0]);
    EXPECT_EQ(reply["ok"], false) << c.error;
    EXPECT_EQ(reply["id"], "typed") << c.error;
    EXPECT_EQ(reply["error"].get<std::string>().rfind(c.error, 0), 0u) << reply["error"];
    EXPECT_EQ(state.outputImage, before.outputImage) << c.error;
    EXPECT_EQ(state.highestWord, before.highestWord) << c.error;
  }
  const ControlRequest bit = ControlRequest::writeBit(3, 0, 1);
  hub.submitBatch(client, {twoWords, write, bit}, "9");  // two words, then a third is no longer
  EXPECT_EQ(passWith({})[0]["error"], "word 3 is beyond the words in use (0 to 1)");
  ControlRequest fourWords = twoWords;
  fourWords.words = 4;
  hub.submitBatch(client, {twoWords, write, fourWords, bit}, "10");
  const std::vector<json> applied = passWith({});
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0]["ok"], true);
  EXPECT_EQ(applied[0]["op"], "write");  // its last change's, answered after the scan
  EXPECT_EQ(applied[0]["qw"], json::array({0, 0x5A, 0, 1}));
}

// What an endpoint could not read is answered in its place: after the replies to what came
// before it, the scan's included.
TEST_F(ControlHubTest, ARefusalOfTheEndpointIsAnsweredInItsPlace) {
  startUp();
  send(R"({"op":"write","word":0,"value":3,"id":1})");
  hub.submitRefusal(client, "a request line is at most 65536 bytes", "2");
  send(R"({"op":"state","id":3})");  // after a write of its pass: the next pass
  const std::vector<json> got = passWith({});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["id"], 1);
  EXPECT_EQ(got[1]["id"], 2);
  EXPECT_EQ(got[1]["error"], "a request line is at most 65536 bytes");
  ASSERT_EQ(passWith({}).size(), 1u);
}

TEST_F(ControlHubTest, WatchersGetAnEventForEachPassThatChangedAShownValue) {
  std::vector<std::string> watched;
  const ControlHub::SourceId watcher = addLineSource(watched, watched);
  StillScan still;
  StartUp(state, devices(still));
  submitLine(hub, watcher, R"({"op":"watch"})");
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
  send(R"({"op":"configure","delay":200})");
  pass(still);
  EXPECT_EQ(watched.size(), 2u);
  send(R"({"op":"write","word":0,"value":9})");
  pass(still);
  ASSERT_EQ(watched.size(), 3u);
  EXPECT_EQ(json::parse(watched[2])["qw"], json::array({9}));
  EXPECT_EQ(json::parse(watched[2])["pass"], 6);
  EXPECT_TRUE(replies.size() == 2 && json::parse(replies[1])["op"] == "write");  // none for it
  submitLine(hub, watcher, R"({"op":"unwatch"})");
  send(R"({"op":"write","word":0,"value":10})");
  pass(still);
  ASSERT_EQ(watched.size(), 4u);
  EXPECT_EQ(json::parse(watched[3])["op"], "unwatch");
}

// An endpoint that batches events gets them apart from the replies; one with no events (a
// bridge that publishes the state itself) cannot watch.
TEST_F(ControlHubTest, EventsGoToTheEventSinkOfTheirSourceAndNoneCannotWatch) {
  StillScan still;
  StartUp(state, devices(still));
  send(R"({"op":"watch"})");
  pass(still);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(json::parse(replies[0])["op"], "watch");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::parse(events[0])["event"], "change");

  std::vector<ControlReply> answered;
  const ControlHub::SourceId deaf =
      hub.addSource([&answered](const ControlReply& reply) { answered.push_back(reply); });
  hub.submit(deaf, ControlRequest::of(ControlOp::watch), "1");
  pass(still);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_FALSE(answered[0].ok);
  EXPECT_EQ(answered[0].id, "1");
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
  send(R"({"op":"write","word":0,"value":1})");
  hub.submitEndOfInput(client);
  const std::vector<json> got = passWith({});
  EXPECT_TRUE(hub.stopAsked());
  ASSERT_EQ(got.size(), 1u);  // the write, and nothing for the end of the input
  EXPECT_EQ(got[0]["op"], "write");

  ControlHub other{[](int) { return LineBackEnd::PortDescription{}; }};
  std::vector<std::string> lines;
  const auto source =
      other.addSource([&lines](const ControlReply& reply) { lines.push_back(replyLine(reply)); });
  submitLine(other, source, R"({"op":"stop","id":1})");
  other.afterKeyCommands(state, device.screen);
  EXPECT_TRUE(other.stopAsked());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::parse(lines[0])["ok"], true);
}

TEST_F(ControlHubTest, RequestsThatNoPassWillApplyGetAnErrorAndThoseOfAGoneSourceNothing) {
  startUp();
  std::vector<std::string> gone;
  const ControlHub::SourceId leaving = addLineSource(gone, gone);
  submitLine(hub, leaving, R"({"op":"write","word":0,"value":1})");
  hub.removeSource(leaving);
  pass();
  EXPECT_TRUE(gone.empty());
  EXPECT_EQ(state.outputImage[0][0], 0);  // never applied

  // One that waits for the next pass, one that no pass took, one refused at the edge.
  passWith({R"({"op":"write","word":0,"value":1,"id":4})", R"({"op":"scan","id":5})"});
  send(R"({"op":"scan","id":6})");
  hub.submitRefusal(client, "not JSON", "7");
  replies.clear();
  hub.finish(std::chrono::milliseconds(0));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0],
            R"({"id":5,"ok":false,"error":"the run ended before this request was applied"})");
  EXPECT_EQ(replies[1],
            R"({"id":6,"ok":false,"error":"the run ended before this request was applied"})");
  EXPECT_EQ(replies[2], R"({"id":7,"ok":false,"error":"not JSON"})");
}

TEST_F(ControlHubTest, RequestsFromOtherThreadsAreEachAppliedOnce) {
  startUp();
  onlyReply(R"({"op":"configure","words":16})");
  constexpr int threads = 4;
  constexpr int each = 500;
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back([this, t] {
      for (int i = 0; i < each; ++i) {
        hub.submit(client, ControlRequest::writeWord(t, i % 256));
      }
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
