// The Modbus server inside the passes, on a loopback port, with clients that send raw frames: a
// write acknowledged at once and read back two passes on, frames that arrive in pieces or
// together, and the clients that must not hold a pass up or bring the server down: half a frame,
// a malformed frame, silence, one client too many.

#include "platform/modbus/modbus_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/simulator/simulated_module.h"
#include "run/key_script.h"
#include "run/main_cycle.h"
#include "support/cleared_screen.h"
#include "support/modbus_client.h"
#include "support/no_wait_pacer.h"
#include "support/recording_port.h"

namespace pellamorvint {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::frame;
using testing::pduOf;
using testing::RawModbusClient;

struct ModbusServerTest : ::testing::Test {
  testing::ClearedScreen device;
  ScriptedKeyboard keys{KeyScript{}, nullptr};
  testing::NoWaitPacer pacer;
  SimulatedModule module;
  DirectScanRunner loopBack{module, pacer};
  ControllerState state;
  // Outlives the hub, as the program's endpoints do: the hub finishes it when it goes.
  std::unique_ptr<ModbusServer> server;
  ControlHub hub{[](int) { return LineBackEnd::PortDescription{"simulated module", ""}; }};
  std::vector<std::string> messages;
  PassHook* const hooks[1] = {&hub};
  Devices devices() { return Devices{device.screen, keys, loopBack, pacer, hooks}; }
  int port = 0;
  int passes = 0;

  void start(ModbusSettings settings = {}) {
    settings.address = "0";
    if (settings.halfFrameTimeout == ModbusSettings{}.halfFrameTimeout)
      settings.halfFrameTimeout = 150ms;
    std::string problem;
    server = ModbusServer::open(settings, problem);
    ASSERT_TRUE(server) << problem;
    const std::string& on = server->listeningOn();
    ASSERT_EQ(on.rfind("127.0.0.1:", 0), 0u) << on;
    port = std::stoi(on.substr(on.find(':') + 1));
    hub.addEndpoint(*server, [this](const std::string& m) { messages.push_back(m); });
    StartUp(state, devices());
    state.highestWord = 3;
    hub.atKeyRead();
    pass();
  }
  // One pass and the key read after it, where the server answers.
  void pass() {
    ++passes;
    RunPass(state, devices());
    hub.atKeyRead();
  }
  // The PDU of the reply to one request sent before a key read; empty for none.
  Bytes ask(RawModbusClient& client, const Bytes& pdu) {
    client.send(frame(pdu));
    pass();
    return pduOf(client.reply());
  }
};

TEST_F(ModbusServerTest, AWriteIsAcknowledgedAtOnceAppliedInTheNextPassAndReadBackAfterIt) {
  start();
  RawModbusClient client(port);
  ASSERT_TRUE(client.connected());
  const Bytes write{6, 0, 3, 0, 0x55};
  client.send(frame(write));
  hub.atKeyRead();  // a key read with no pass since: the write is answered there
  EXPECT_EQ(pduOf(client.reply()), write);
  // Not yet applied: reads answer from the last whole scan.
  client.send(frame({3, 0, 3, 0, 1}));
  hub.atKeyRead();
  EXPECT_EQ(pduOf(client.reply()), (Bytes{3, 2, 0, 0}));
  // The next pass applies it and sends it; the scan after it reads it back through the plug.
  EXPECT_EQ(ask(client, {3, 0, 3, 0, 1}), (Bytes{3, 2, 0, 0x55}));
  EXPECT_EQ(ask(client, {4, 0, 3, 0, 1}), (Bytes{4, 2, 0, 0x55}));
  // The pass number goes on in every pass, whether anything changed or not.
  const Bytes first = ask(client, {4, 0, 19, 0, 2});
  const Bytes second = ask(client, {4, 0, 19, 0, 2});
  EXPECT_EQ(first, (Bytes{4, 4, 0, 0, 0, static_cast<std::uint8_t>(passes - 1)}));
  EXPECT_EQ(second, (Bytes{4, 4, 0, 0, 0, static_cast<std::uint8_t>(passes)}));
}

// At the shortest delay the pass delay spins: a request that came during the pass is answered
// there, before the key read, where a frame fits before the wait's end; one that does not fit
// waits for the key read.
TEST_F(ModbusServerTest, ASpinAnswersWhatFitsBeforeItsEndAndLeavesTheRestToTheKeyRead) {
  start();
  ASSERT_TRUE(hub.answersWhileSpinning());
  RawModbusClient client(port);
  const Bytes read{4, 0, 16, 0, 1};
  ASSERT_EQ(ask(client, read).size(), 4u);  // taken in at a key read, as every new client is
  const auto arrived = [&client, &read] {
    client.send(frame(read));
    std::this_thread::sleep_for(5ms);  // through the loopback
  };
  arrived();
  hub.whileSpinning(std::chrono::steady_clock::now() + 1ms);
  EXPECT_EQ(pduOf(client.reply(50ms)).size(), 4u);
  arrived();
  hub.whileSpinning(std::chrono::steady_clock::now() + 10us);
  EXPECT_EQ(client.reply(50ms), std::nullopt);
  hub.atKeyRead();
  EXPECT_EQ(pduOf(client.reply()).size(), 4u);
}

TEST_F(ModbusServerTest, FramesInPiecesOrTogetherAreEachAnsweredOnce) {
  start();
  RawModbusClient client(port);
  const Bytes request = frame({4, 0, 16, 0, 1});
  client.send(Bytes(request.begin(), request.begin() + 5));
  pass();
  EXPECT_EQ(client.reply(50ms), std::nullopt);
  client.send(Bytes(request.begin() + 5, request.end()));
  pass();
  EXPECT_TRUE(client.reply());
  // Two requests in one send, and a function with data that libmodbus does not know between.
  Bytes together = frame({3, 0, 16, 0, 1}, 1, 7);
  const Bytes unknown = frame({8, 0, 0, 0x12, 0x34}, 1, 8);
  const Bytes last = frame({6, 0, 0, 0, 9}, 1, 9);
  together.insert(together.end(), unknown.begin(), unknown.end());
  together.insert(together.end(), last.begin(), last.end());
  client.send(together);
  pass();
  const std::optional<Bytes> one = client.reply();
  const std::optional<Bytes> two = client.reply();
  const std::optional<Bytes> three = client.reply();
  ASSERT_TRUE(one && two && three);
  EXPECT_EQ((*one)[1], 7);
  EXPECT_EQ(pduOf(*two), (Bytes{0x88, 1}));  // exception 01
  EXPECT_EQ((*three)[1], 9);
  EXPECT_EQ(pduOf(*three), (Bytes{6, 0, 0, 0, 9}));
}

TEST_F(ModbusServerTest, AMalformedFrameClosesThatClientOnly) {
  start();
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes fc16 = frame({16, 0, 0, 0, 2, 4, 0, 1, 0, 2});
  fc16[5] = 8;  // the header counts two bytes less than the byte count says
  const Case cases[] = {
      {"protocol 1", {0, 1, 0, 1, 0, 6, 1, 3, 0, 0, 0, 1}},
      {"a length past a frame", {0, 1, 0, 0, 1, 0, 1, 3, 0, 0, 0, 1}},
      {"a length of one", {0, 1, 0, 0, 0, 1, 1}},
      {"a length that the function's data contradicts", fc16},
      {"an exception reply as a request", frame({0x83, 2})},
  };
  RawModbusClient bystander(port);
  for (const Case& c : cases) {
    RawModbusClient client(port);
    pass();  // taken in
    client.send(c.bytes);
    pass();
    EXPECT_TRUE(client.closedByServer()) << c.what;
    EXPECT_EQ(ask(bystander, {4, 0, 16, 0, 1}).size(), 4u) << c.what;
  }
}

TEST_F(ModbusServerTest, HalfAFrameOrSilenceClosesTheClientAfterItsTimeoutWithoutHoldingAPass) {
  ModbusSettings settings;
  settings.halfFrameTimeout = 150ms;
  settings.idleTimeout = 400ms;
  start(settings);
  RawModbusClient half(port);
  RawModbusClient silent(port);
  RawModbusClient polling(port);
  half.send(Bytes{0, 1, 0, 0, 0, 6, 1, 3});
  const auto begun = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longestKeyRead{};
  while (std::chrono::steady_clock::now() - begun < 600ms) {
    polling.send(frame({4, 0, 16, 0, 1}));
    RunPass(state, devices());
    const auto before = std::chrono::steady_clock::now();
    hub.atKeyRead();
    longestKeyRead = std::max(longestKeyRead, std::chrono::steady_clock::now() - before);
    ASSERT_TRUE(polling.reply());
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(half.closedByServer(0ms));
  EXPECT_TRUE(silent.closedByServer(0ms));
  EXPECT_LT(longestKeyRead, 5ms);
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "a Modbus client from 127.0.0.1 left a frame unfinished for 150 ms: closed"),
            messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "a Modbus client from 127.0.0.1 sent no request for 400 ms: closed"),
            messages.end());
}

TEST_F(ModbusServerTest, OneClientPastTheBoundIsClosedAndTheOthersAreServed) {
  start();
  std::vector<std::unique_ptr<RawModbusClient>> clients;
  for (std::size_t i = 0; i <= ModbusServer::maxClients; ++i) {
    clients.push_back(std::make_unique<RawModbusClient>(port));
    pass();  // each taken in turn, so that the last is the one past the bound
  }
  EXPECT_TRUE(clients.back()->closedByServer());
  for (std::size_t i = 0; i < ModbusServer::maxClients; ++i)
    clients[i]->send(frame({4, 0, 16, 0, 1}));
  pass();
  for (std::size_t i = 0; i < ModbusServer::maxClients; ++i)
    EXPECT_TRUE(clients[i]->reply()) << "client " << i;
  EXPECT_EQ(
      messages.back(),
      "a Modbus client from 127.0.0.1 was refused: 8 clients are connected, the most at once");
}

TEST_F(ModbusServerTest, WithAUnitOnlyThatUnitIsAnswered) {
  ModbusSettings settings;
  settings.unit = 7;
  start(settings);
  RawModbusClient client(port);
  client.send(frame({4, 0, 16, 0, 1}, 1));
  pass();
  EXPECT_EQ(client.reply(50ms), std::nullopt);
  client.send(frame({4, 0, 16, 0, 1}, 7));
  pass();
  const std::optional<Bytes> reply = client.reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[6], 7);
}

TEST_F(ModbusServerTest, TheWritesOfSeveralClientsAreAppliedInTheOrderTheyCame) {
  start();
  RawModbusClient first(port);
  RawModbusClient second(port);
  pass();
  first.send(frame({6, 0, 1, 0, 0x11}));
  second.send(frame({6, 0, 1, 0, 0x22}));
  second.send(frame({5, 0, 0, 0xFF, 0}));
  pass();  // answered, in the order the clients were taken
  EXPECT_TRUE(first.reply());
  EXPECT_TRUE(second.reply());
  EXPECT_TRUE(second.reply());
  pass();  // applied
  EXPECT_EQ(wordValue(state.outputImage, 1), 0x22);
  EXPECT_EQ(wordValue(state.outputImage, 0), 1);
}

// A write is checked whole when it comes and answered then; should a key take words out of use
// before the pass applies it, the hub checks it whole again: all of its registers or none.
TEST_F(ModbusServerTest, AWriteThatNoLongerFitsWhenItIsAppliedChangesNothing) {
  start();
  RawModbusClient client(port);
  pass();
  const Bytes write{16, 0, 2, 0, 2, 4, 0, 0x11, 0, 0x22};  // QW2 and QW3
  client.send(frame(write));
  hub.atKeyRead();
  EXPECT_EQ(pduOf(client.reply()), (Bytes{16, 0, 2, 0, 2}));
  state.highestWord = 2;  // as the w key would: word 3 is out of use at the next pass
  pass();
  EXPECT_EQ(wordValue(state.outputImage, 2), 0);
  EXPECT_EQ(wordValue(state.outputImage, 3), 0);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().rfind(
                "a Modbus write was refused when it was applied, and changed nothing: ", 0),
            0u)
      << messages.back();
  // The same write within the words in use is applied whole.
  client.send(frame({16, 0, 1, 0, 2, 4, 0, 0x11, 0, 0x22}));
  hub.atKeyRead();
  EXPECT_TRUE(client.reply());
  pass();
  EXPECT_EQ(wordValue(state.outputImage, 1), 0x11);
  EXPECT_EQ(wordValue(state.outputImage, 2), 0x22);
}

TEST(ModbusServerOpen, AnAddressThatCannotBeUsedIsSaid) {
  struct Case {
    const char* address;
    const char* problem;
  };
  const Case cases[] = {
      {"502x", "--modbus takes [HOST:]PORT"},
      {"65536", "--modbus takes [HOST:]PORT"},
      {"localhost:1502", "--modbus takes [HOST:]PORT"},
      {"[::1]1502", "--modbus takes [HOST:]PORT"},
      {"192.0.2.1:1502", "cannot listen for Modbus TCP on 192.0.2.1:1502: "},
  };
  for (const Case& c : cases) {
    std::string problem;
    ModbusSettings settings;
    settings.address = c.address;
    EXPECT_EQ(ModbusServer::open(settings, problem), nullptr) << c.address;
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
  }
  // A port that another server holds.
  ModbusSettings settings;
  settings.address = "0";
  std::string problem;
  const std::unique_ptr<ModbusServer> holder = ModbusServer::open(settings, problem);
  ASSERT_TRUE(holder) << problem;
  settings.address = holder->listeningOn();
  EXPECT_EQ(ModbusServer::open(settings, problem), nullptr);
  EXPECT_NE(problem.find("another program listens there"), std::string::npos) << problem;
}

}  // namespace
}  // namespace pellamorvint
