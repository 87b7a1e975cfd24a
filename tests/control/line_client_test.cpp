// One client of a line endpoint over a socket pair, with the hub in the middle: every whole line
// read before its input ends is applied in order and answered while it can still read, a line
// too long for a request is answered in its place and ends the input, and a client is done only
// once everything it asked is answered.

#include "control/line_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/simulator/simulated_module.h"
#include "run/key_script.h"
#include "run/main_cycle.h"
#include "support/cleared_screen.h"
#include "support/no_wait_pacer.h"
#include "support/recording_port.h"

namespace pellamorvint {
namespace {

using nlohmann::json;

struct LineClientTest : ::testing::Test {
  LineClientTest() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    StartUp(state, devices());
  }
  ~LineClientTest() override {
    ::close(ends[0]);
    if (ends[1] >= 0) ::close(ends[1]);
  }
  Devices devices() { return Devices{device.screen, keys, loopBack, pacer, hooks}; }
  // The other end: what it wrote, then a pass with the client served at its key read.
  void write(const std::string& text) {
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void pass(LineClient& client) {
    RunPass(state, devices());
    client.serve(std::chrono::steady_clock::now());
  }
  std::vector<json> received() {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(ends[1], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    std::vector<json> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
      lines.push_back(json::parse(text.substr(start, end - start)));
    return lines;
  }

  int ends[2] = {-1, -1};
  testing::ClearedScreen device;
  ScriptedKeyboard keys{KeyScript{}, nullptr};
  testing::NoWaitPacer pacer;
  SimulatedModule module;
  DirectScanRunner loopBack{module, pacer};
  ControllerState state;
  ControlHub hub{[](int) { return LineBackEnd::PortDescription{"simulated module", ""}; }};
  PassHook* const hooks[1] = {&hub};
  EventLines events;
};

TEST_F(LineClientTest, AHalfClosedClientReadsTheRepliesToWhatItSentAndIsThenDone) {
  LineClient client(ends[0], ends[0], hub, events, LineClient::AtEndOfInput::clientEnds);
  // The last line needs no line end: the input's end ends it.
  write("{\"op\":\"write\",\"word\":0,\"value\":85,\"id\":1}\n{\"op\":\"scan\",\"id\":2}");
  ASSERT_EQ(shutdown(ends[1], SHUT_WR), 0);
  client.serve(std::chrono::steady_clock::now());
  EXPECT_FALSE(client.reading());
  EXPECT_FALSE(client.done());  // nothing answered yet
  pass(client);
  EXPECT_FALSE(client.done());  // the scan waits for the next pass
  pass(client);
  EXPECT_TRUE(client.done());
  EXPECT_FALSE(hub.stopAsked());  // only this client's input ended
  const std::vector<json> got = received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["id"], 1);
  EXPECT_EQ(got[1]["id"], 2);
  EXPECT_EQ(got[1]["iw"], json::array({85}));
}

TEST_F(LineClientTest, TheRequestsOfAClientThatClosedAreStillApplied) {
  LineClient client(ends[0], ends[0], hub, events, LineClient::AtEndOfInput::clientEnds);
  write("{\"op\":\"write\",\"word\":0,\"value\":170}\n{\"op\":\"state\"}\n");
  ::close(ends[1]);
  ends[1] = -1;
  client.serve(std::chrono::steady_clock::now());
  pass(client);
  pass(client);
  pass(client);
  EXPECT_EQ(wordValue(state.outputImage, 0), 170);
  EXPECT_TRUE(client.done());
}

// Standard input's end ends the run, once what came before it is answered; a line too long for
// a request is an end as well, answered after the replies before it.
TEST_F(LineClientTest, ALineTooLongIsAnsweredInItsPlaceAndEndsTheInputAsItsEndWould) {
  LineClient client(ends[0], ends[0], hub, events, LineClient::AtEndOfInput::runEnds);
  write("{\"op\":\"write\",\"word\":0,\"value\":1,\"id\":1}\n" +
        std::string(longestRequestLine + 1, 'x') + "\n{\"op\":\"state\",\"id\":3}\n");
  client.serve(std::chrono::steady_clock::now());
  EXPECT_FALSE(client.reading());
  pass(client);
  EXPECT_TRUE(hub.stopAsked());
  EXPECT_TRUE(client.done());
  const std::vector<json> got = received();
  ASSERT_EQ(got.size(), 2u);  // nothing after the long line is read
  EXPECT_EQ(got[0]["id"], 1);
  EXPECT_EQ(got[1]["ok"], false);
  EXPECT_EQ(got[1]["error"], lineTooLongError);
}

}  // namespace
}  // namespace pellamorvint
