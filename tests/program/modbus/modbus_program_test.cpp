// The Modbus TCP server of the running program against clients written elsewhere: mbpoll (a
// SCADA-style poll loop on libmodbus) and modbus-serial from npm, each reading and writing the
// register map and getting the exceptions as documented; clients that say nothing, leave half a
// frame or come one too many, while the run goes on at its pace; a change through Modbus on the
// screen, in the value log, on the control socket and on the MQTT broker.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program/program_runner.h"
#include "support/control_client.h"
#include "support/frame_reading.h"
#include "support/modbus_client.h"
#include "support/mosquitto_broker.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Bytes;
using testing::RawModbusClient;
using testing::RunningProgram;

// A headless run with a Modbus server on a free loopback port, which the run names on standard
// error; its other options as given.
class ModbusRun {
 public:
  explicit ModbusRun(std::vector<std::string> arguments)
      : folder_(std::filesystem::path(::testing::TempDir()) /
                ("modbus-" + std::to_string(getpid()) + "-" + std::to_string(++runs_))) {
    std::filesystem::create_directories(folder_);
    arguments.insert(arguments.begin(), {"--display=headless", "--modbus=0"});
    program_ = std::make_unique<RunningProgram>(arguments, file("errors"));
    port_ = testing::portSaidInFile(file("errors"));
  }
  ~ModbusRun() {
    program_.reset();
    std::filesystem::remove_all(folder_);
  }
  int port() const { return port_; }
  RunningProgram& program() { return *program_; }
  std::string file(const char* name) const { return (folder_ / name).string(); }
  std::string errors() const { return testing::readFile(file("errors")); }
  // SIGTERM, and the exit status.
  int stop() {
    program_->signal(SIGTERM);
    return program_->wait();
  }

 private:
  static inline int runs_ = 0;
  std::filesystem::path folder_;
  std::unique_ptr<RunningProgram> program_;
  int port_ = 0;
};

// mbpoll once, with 0-based addresses as the protocol sends them: `what` is its table and range
// ("-t 3 -r 0 -c 22"), then the values to write, if any. The values read, by address; none when
// it failed, with its output in `said`.
std::map<int, long> mbpoll(int port, const std::string& what, const std::string& values = "",
                           std::string* said = nullptr) {
  const testing::ProgramRun run = testing::runShell("mbpoll -m tcp -p " + std::to_string(port) +
                                                    " -0 -1 -o 2 " + what + " 127.0.0.1 " + values);
  if (said != nullptr) *said = run.standardOutput + run.standardError;
  std::map<int, long> read;
  if (run.exitStatus != 0) return read;
  std::istringstream lines(run.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    int address = 0;
    long value = 0;
    if (std::sscanf(line.c_str(), "[%d]: %ld", &address, &value) == 2) read[address] = value;
  }
  return read;
}

// Polls with mbpoll until the value at `address` is `expected`, for up to `longest`.
bool mbpollSees(int port, const std::string& what, int address, long expected,
                std::chrono::milliseconds longest = 5s) {
  const Clock::time_point until = Clock::now() + longest;
  while (Clock::now() < until) {
    const std::map<int, long> read = mbpoll(port, what);
    if (read.contains(address) && read.at(address) == expected) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(ModbusProgram, MbpollReadsEveryRegisterOfASixteenWordRunAndItsWritesComeBack) {
  ModbusRun run({"--words=16"});
  ASSERT_NE(run.port(), 0) << run.errors();
  EXPECT_NE(run.errors().find("Modbus TCP server on 127.0.0.1:"), std::string::npos);
  // Every table, whole.
  const std::map<int, long> input = mbpoll(run.port(), "-t 3 -r 0 -c 22");
  ASSERT_EQ(input.size(), 22u);
  EXPECT_EQ(input.at(21), 16);  // words in use
  EXPECT_LE(input.at(16), 255);
  EXPECT_LE(input.at(18), 1);
  EXPECT_EQ(mbpoll(run.port(), "-t 1 -r 0 -c 125").size(), 125u);
  EXPECT_EQ(mbpoll(run.port(), "-t 1 -r 125 -c 3").size(), 3u);
  EXPECT_EQ(mbpoll(run.port(), "-t 0 -r 0 -c 125").size(), 125u);
  const std::map<int, long> holding = mbpoll(run.port(), "-t 4 -r 0 -c 20");
  ASSERT_EQ(holding.size(), 20u);
  EXPECT_EQ(holding.at(16), 1);    // COM1
  EXPECT_EQ(holding.at(17), 100);  // the start delay
  EXPECT_EQ(holding.at(18), 16);
  EXPECT_EQ(holding.at(19), 0);  // word 0 selected
  // A coil: word 1 bit 1, back on its discrete input through the loop-back plug.
  std::string said;
  mbpoll(run.port(), "-t 0 -r 9", "1", &said);
  EXPECT_NE(said.find("Written 1 references"), std::string::npos) << said;
  EXPECT_TRUE(mbpollSees(run.port(), "-t 1 -r 9 -c 1", 9, 1));
  EXPECT_TRUE(mbpollSees(run.port(), "-t 3 -r 1 -c 1", 1, 2));
  // The settings: the delay with the keys' snap, the selected word.
  mbpoll(run.port(), "-t 4 -r 17", "103");
  mbpoll(run.port(), "-t 4 -r 19", "5");
  EXPECT_TRUE(mbpollSees(run.port(), "-t 4 -r 17 -c 1", 17, 100));
  EXPECT_TRUE(mbpollSees(run.port(), "-t 4 -r 19 -c 1", 19, 5));
  mbpoll(run.port(), "-t 4 -r 17", "150");
  EXPECT_TRUE(mbpollSees(run.port(), "-t 4 -r 17 -c 1", 17, 150));
  EXPECT_EQ(run.stop(), 0);
}

TEST(ModbusProgram, AWrittenHoldingRegisterIsReadBackOnItsInputRegisterWithinTwoPasses) {
  // Passes of some 0.8 s (a wait of 0.3 s, and 18 strobe pulses of 30 ms in the scan). The
  // server answers at the key read and within the pass's waits, from the last whole scan, whose
  // pass number it gives: a write that comes in pass p + 1, while scan p is the last whole one,
  // is applied at the start of pass p + 2 and read back by the scan of pass p + 3.
  ModbusRun run({"--words=16", "--delay=3000"});
  ASSERT_NE(run.port(), 0) << run.errors();
  // Input registers 3 to 20: IW3, IW4, ..., the pass number in 19 and 20.
  const auto passOf = [](const std::map<int, long>& read) {
    return (read.at(19) << 16) | read.at(20);
  };
  std::string said;
  mbpoll(run.port(), "-t 4 -r 3", "0x55", &said);
  ASSERT_NE(said.find("Written 1 references"), std::string::npos) << said;
  // The first read after the write is answered no earlier than the write was.
  const std::map<int, long> first = mbpoll(run.port(), "-t 3 -r 3 -c 18");
  ASSERT_EQ(first.size(), 18u);
  std::map<int, long> after = first;
  const Clock::time_point until = Clock::now() + 10s;
  while (after.size() == 18u && after.at(3) != 0x55 && Clock::now() < until) {
    std::this_thread::sleep_for(50ms);
    after = mbpoll(run.port(), "-t 3 -r 3 -c 18");
  }
  ASSERT_EQ(after.size(), 18u);
  EXPECT_EQ(after.at(3), 0x55);
  EXPECT_LE(passOf(after) - passOf(first), 3) << passOf(first) << " " << passOf(after);

  // Exactly: a read sent together with a write is answered at the same look, with the pass of
  // the last whole scan then. The value is on the input register two or three passes on, never
  // sooner: a read never sees a scan that did not send it.
  RawModbusClient client(run.port());
  Bytes both = testing::frame({4, 0, 19, 0, 2}, 1, 1);
  const Bytes write = testing::frame({6, 0, 4, 0, 0x2A}, 1, 2);
  both.insert(both.end(), write.begin(), write.end());
  ASSERT_TRUE(client.send(both));
  const Bytes passReply = testing::pduOf(client.reply(5s));
  ASSERT_EQ(passReply.size(), 6u);
  ASSERT_EQ(testing::pduOf(client.reply(5s)), (Bytes{6, 0, 4, 0, 0x2A}));
  const long accepted = (passReply[4] << 8) | passReply[5];
  Bytes seen;
  const Clock::time_point later = Clock::now() + 10s;
  do {
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(client.send(testing::frame({4, 0, 4, 0, 17})));
    seen = testing::pduOf(client.reply(5s));
    ASSERT_EQ(seen.size(), 2u + 2 * 17);
  } while (seen[3] != 0x2A && Clock::now() < later);
  EXPECT_EQ(seen[3], 0x2A);
  const long readBack = (seen[2 + 2 * 16] << 8) | seen[3 + 2 * 16];
  EXPECT_GE(readBack, accepted + 2);
  EXPECT_LE(readBack, accepted + 3);
  EXPECT_EQ(run.stop(), 0);
}

TEST(ModbusProgram, APassOfSecondsTimesNoClientOut) {
  // Delay 9999 with 16 words: a pass of some 2.8 s. Reads and writes are answered within its
  // waits, in well under mbpoll's timeout, here a quarter of a second.
  ModbusRun run({"--words=16", "--delay=9999"});
  ASSERT_NE(run.port(), 0) << run.errors();
  std::this_thread::sleep_for(3s);  // past the first pass, whose scan there is to answer from
  for (int round = 0; round < 3; ++round) {
    const Clock::time_point asked = Clock::now();
    std::string said;
    const std::map<int, long> read = mbpoll(run.port(), "-o 0.25 -t 4 -r 16 -c 4", "", &said);
    EXPECT_EQ(read.size(), 4u) << said;
    mbpoll(run.port(), "-o 0.25 -t 4 -r " + std::to_string(round), "7", &said);
    EXPECT_NE(said.find("Written 1 references"), std::string::npos) << said;
    EXPECT_LT(Clock::now() - asked, 1s);
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(run.stop(), 0);
}

// modbus-serial's answers to the steps, one JSON line each (tests/program/modbus/node/).
std::vector<json> nodeClient(int port, int unit, const json& steps) {
  const std::string client = PELLAMORVINT_SOURCE_DIR "/tests/program/modbus/node";
  const testing::ProgramRun run = testing::runShell(
      "node '" + client + "/modbus_requests.js' 127.0.0.1 " + std::to_string(port) + " " +
      std::to_string(unit) + " '" + steps.dump() + "'");
  std::vector<json> lines;
  std::istringstream out(run.standardOutput);
  for (std::string line; std::getline(out, line);)
    lines.push_back(json::parse(line, nullptr, false));
  return lines;
}

bool nodeClientInstalled() {
  return std::filesystem::exists(PELLAMORVINT_SOURCE_DIR
                                 "/tests/program/modbus/node/node_modules/modbus-serial");
}

TEST(ModbusProgram, AClientFromNpmReadsWritesAndGetsEachExceptionAsDocumented) {
  if (!nodeClientInstalled()) GTEST_FAIL() << "modbus-serial is not installed: make test-deps";
  ModbusRun run({"--words=4"});
  ASSERT_NE(run.port(), 0) << run.errors();
  struct Case {
    const char* what;
    json step;
    json answer;
  };
  const Case cases[] = {
      {"the words in use",
       {{"call", "readInputRegisters"}, {"args", {0, 4}}},
       {{"data", {0, 0, 0, 0}}}},
      {"the settings",
       {{"call", "readHoldingRegisters"}, {"args", {16, 4}}},
       {{"data", {1, 100, 4, 0}}}},
      {"a write",
       {{"call", "writeRegister"}, {"args", {3, 0x55}}},
       {{"data", {{"address", 3}, {"value", 0x55}}}}},
      {"a coil",
       {{"call", "writeCoil"}, {"args", {9, true}}},
       {{"data", {{"address", 9}, {"state", true}}}}},
      {"an address past the words in use",
       {{"call", "readInputRegisters"}, {"args", {0, 5}}},
       {{"exception", 2}}},
      {"a coil past the words in use",
       {{"call", "writeCoil"}, {"args", {32, true}}},
       {{"exception", 2}}},
      {"past the map", {{"call", "readHoldingRegisters"}, {"args", {16, 5}}}, {{"exception", 2}}},
      {"a word of 256", {{"call", "writeRegister"}, {"args", {0, 256}}}, {{"exception", 3}}},
      {"a delay of 0", {{"call", "writeRegister"}, {"args", {17, 0}}}, {{"exception", 3}}},
      {"COM5", {{"call", "writeRegister"}, {"args", {16, 5}}}, {{"exception", 3}}},
      {"a selected word past the words written with it",
       {{"call", "writeRegisters"}, {"args", {18, {2, 3}}}},
       {{"exception", 3}}},
      {"an unknown function",
       {{"call", "customFunction"}, {"args", {65, {1, 2}}}},
       {{"exception", 1}}},
      {"mask write register",
       {{"call", "maskWriteRegister"}, {"args", {0, 255, 0}}},
       {{"exception", 1}}},
      {"device identification",
       {{"call", "readDeviceIdentification"}, {"args", {1, 0}}},
       {{"exception", 1}}},
  };
  json steps = json::array();
  for (const Case& c : cases) steps.push_back(c.step);
  const std::vector<json> answers = nodeClient(run.port(), 1, steps);
  ASSERT_EQ(answers.size(), std::size(cases)) << run.errors();
  for (std::size_t i = 0; i < answers.size(); ++i)
    EXPECT_EQ(answers[i], cases[i].answer) << cases[i].what;
  // The write and the coil came back through the loop-back plug, and nothing refused changed
  // anything.
  const Clock::time_point until = Clock::now() + 5s;
  json back;
  while (Clock::now() < until) {
    back = nodeClient(run.port(), 1,
                      json::array({{{"call", "readInputRegisters"}, {"args", {0, 4}}},
                                   {{"call", "readHoldingRegisters"}, {"args", {16, 4}}}}));
    if (back.size() == 2 && back[0]["data"] == json({0, 2, 0, 0x55})) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0]["data"], json({0, 2, 0, 0x55}));
  EXPECT_EQ(back[1]["data"], json({1, 100, 4, 0}));
  EXPECT_EQ(run.stop(), 0);
}

TEST(ModbusProgram, ReadOnlyRefusesEveryWriteAndAUnitAnswersOnlyForItself) {
  if (!nodeClientInstalled()) GTEST_FAIL() << "modbus-serial is not installed: make test-deps";
  ModbusRun run({"--words=2", "--modbus-read-only", "--modbus-unit=7"});
  ASSERT_NE(run.port(), 0) << run.errors();
  EXPECT_NE(run.errors().find(", unit 7, read only"), std::string::npos) << run.errors();
  const json steps = json::array({
      {{"call", "writeRegister"}, {"args", {0, 1}}},
      {{"call", "writeCoil"}, {"args", {0, true}}},
      {{"call", "writeRegisters"}, {"args", {16, {2}}}},
      {{"call", "writeCoils"}, {"args", {0, {true, false}}}},
      {{"call", "readHoldingRegisters"}, {"args", {0, 2}}},
  });
  const std::vector<json> answers = nodeClient(run.port(), 7, steps);
  ASSERT_EQ(answers.size(), 5u) << run.errors();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(answers[i], json({{"exception", 1}})) << i;
  EXPECT_EQ(answers[4], json({{"data", {0, 0}}}));
  // Unit 1 is not there: no answer, as from a gateway with nothing behind that unit.
  const std::vector<json> other = nodeClient(
      run.port(), 1, json::array({{{"call", "readHoldingRegisters"}, {"args", {0, 1}}}}));
  ASSERT_EQ(other.size(), 1u);
  EXPECT_TRUE(other[0].contains("error")) << other[0];
  EXPECT_EQ(run.stop(), 0);
}

// The pass number and the steady clock, read through Modbus.
struct PassAt {
  long pass = 0;
  Clock::time_point when;
};
std::optional<PassAt> passNow(RawModbusClient& client) {
  if (!client.send(testing::frame({4, 0, 19, 0, 2}))) return std::nullopt;
  const Bytes reply = testing::pduOf(client.reply(2s));
  if (reply.size() != 6) return std::nullopt;
  return PassAt{(long{reply[2]} << 24) | (long{reply[3]} << 16) | (long{reply[4]} << 8) | reply[5],
                Clock::now()};
}

// The pass period over `span`, polled every 10 ms as a SCADA would.
double passPeriodSeconds(RawModbusClient& client, std::chrono::milliseconds span) {
  const std::optional<PassAt> first = passNow(client);
  std::optional<PassAt> last = first;
  const Clock::time_point until = Clock::now() + span;
  while (first && last && Clock::now() < until) {
    std::this_thread::sleep_for(10ms);
    last = passNow(client);
  }
  if (!first || !last || last->pass == first->pass) return 0;
  return std::chrono::duration<double>(last->when - first->when).count() /
         static_cast<double>(last->pass - first->pass);
}

TEST(ModbusProgram, SilenceHalfAFrameAndNineClientsAtOnceLeaveTheRunGoingAtItsPace) {
  ModbusRun run({"--words=16"});
  ASSERT_NE(run.port(), 0) << run.errors();
  RawModbusClient polling(run.port());
  ASSERT_TRUE(polling.connected());
  const double before = passPeriodSeconds(polling, 1s);
  ASSERT_GT(before, 0);

  RawModbusClient silent(run.port());
  RawModbusClient half(run.port());
  half.send(Bytes{0, 1, 0, 0, 0, 6, 1, 4, 0});
  std::vector<std::unique_ptr<RawModbusClient>> more;
  for (int i = 0; i < 6; ++i) {
    more.push_back(std::make_unique<RawModbusClient>(run.port()));
    std::this_thread::sleep_for(30ms);  // taken in the order they came
  }
  // Nine at once: the ninth is closed, the eight others are served.
  EXPECT_TRUE(more.back()->closedByServer(2s));
  for (std::size_t i = 0; i + 1 < more.size(); ++i) {
    more[i]->send(testing::frame({4, 0, 16, 0, 1}));
    EXPECT_EQ(testing::pduOf(more[i]->reply(2s)).size(), 4u) << "client " << i;
  }
  // Over the half frame's timeout of 2 s the passes go on, and then it is closed. A pass held up
  // by the half frame would wait for it (libmodbus's byte timeout, or the 2 s): the mean period
  // would grow many times over, where a loaded machine moves it by a third at most.
  const double during = passPeriodSeconds(polling, 2500ms);
  EXPECT_LT(during, 2 * before) << "before " << before << " s";
  EXPECT_TRUE(half.closedByServer(1s));
  EXPECT_FALSE(silent.closedByServer(0ms));
  EXPECT_NE(run.errors().find("a Modbus client from 127.0.0.1 was refused: 8 clients are "
                              "connected, the most at once"),
            std::string::npos)
      << run.errors();
  EXPECT_NE(run.errors().find("left a frame unfinished for 2 s: closed"), std::string::npos);
  EXPECT_EQ(run.stop(), 0);
}

TEST(ModbusProgram, AChangeMadeThroughModbusIsOnTheScreenAndInTheValueLog) {
  const std::string log = ::testing::TempDir() + "modbus_values.csv";
  const std::string screenshot = ::testing::TempDir() + "modbus_screen.png";
  ModbusRun logged({"--words=4", "--log=" + log, "--screenshot=" + screenshot});
  ASSERT_NE(logged.port(), 0) << logged.errors();
  mbpoll(logged.port(), "-t 4 -r 2", "42");
  ASSERT_TRUE(mbpollSees(logged.port(), "-t 3 -r 2 -c 1", 2, 42));
  EXPECT_EQ(logged.stop(), 0);
  // The QW and IW tables' rows of word 2: its number, its bits from bit 0 on, its value.
  const std::unique_ptr<Frame> frame = testing::readScreenshot(screenshot);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(testing::textAt(*frame, 7, 60, 17), " 2  01010100   42");
  EXPECT_EQ(testing::textAt(*frame, 7, 39, 17), " 2  01010100   42");
  // A row of the log has word 2's output at 42 and its input not yet, the next both.
  std::istringstream rows(testing::readFile(log));
  std::string header;
  std::getline(rows, header);
  ASSERT_EQ(header.rfind("time_s,port,words,qw0,qw1,qw2,", 0), 0u) << header;
  std::vector<std::vector<std::string>> table;
  for (std::string row; std::getline(rows, row);) {
    std::vector<std::string> cells;
    std::istringstream cut(row);
    for (std::string cell; std::getline(cut, cell, ',');) cells.push_back(cell);
    table.push_back(cells);
  }
  const std::size_t qw2 = 5;
  const std::size_t iw2 = 3 + 16 + 2;
  std::size_t written = 0;
  while (written < table.size() && table[written].at(qw2) != "42") ++written;
  ASSERT_LT(written + 1, table.size()) << testing::readFile(log);
  EXPECT_EQ(table[written].at(iw2), "0");
  EXPECT_EQ(table[written + 1].at(iw2), "42");
  std::filesystem::remove(log);
  std::filesystem::remove(screenshot);
}

TEST(ModbusProgram, ModbusTheControlSocketAndMqttShareOneHub) {
  testing::MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.problem();
  const std::string prefix = "line1/station31";
  const testing::SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  ModbusRun run({"--words=4", "--control=unix:" + socketPath, "--mqtt=" + broker.url(prefix)});
  ASSERT_NE(run.port(), 0) << run.errors();
  testing::Client control(socketPath);
  ASSERT_TRUE(control.connected());
  ASSERT_TRUE(broker.waitForRetained(prefix + "/status", "online"));
  // Through Modbus: seen on the control socket and the broker.
  mbpoll(run.port(), "-t 4 -r 1", "77");
  ASSERT_TRUE(broker.waitForRetained(prefix + "/iw/1", "77"));
  EXPECT_EQ(control.ask({{"op", "state"}}, 1)["qw"][1], 77);
  // Through the control socket and the broker: seen through Modbus.
  control.ask({{"op", "write"}, {"word", 2}, {"value", 12}}, 2);
  broker.publish(prefix + "/qw/3/set", "34");
  EXPECT_TRUE(mbpollSees(run.port(), "-t 4 -r 2 -c 2", 3, 34));
  EXPECT_EQ(mbpoll(run.port(), "-t 4 -r 2 -c 2"), (std::map<int, long>{{2, 12}, {3, 34}}));
  EXPECT_EQ(run.stop(), 0);
}

TEST(ModbusProgram, AnAddressThatCannotBeUsedIsABadOption) {
  // A port another program listens on.
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string held = std::to_string(ntohs(address.sin_port));
  struct Case {
    std::string arguments;
    const char* error;
  };
  const Case cases[] = {
      {"--modbus=127.0.0.1:" + held, "another program listens there"},
      {"--modbus=65536", "--modbus takes [HOST:]PORT"},
      {"--modbus=localhost:1502", "--modbus takes [HOST:]PORT"},
      {"--self-test --modbus=1502", "--modbus does not go with --self-test"},
      {"--modbus-unit=3", "--modbus-unit goes with --modbus=[HOST:]PORT"},
  };
  for (const Case& c : cases) {
    const testing::ProgramRun run =
        testing::runProgram("--display=headless '--keys={idle 3}' " + c.arguments);
    EXPECT_EQ(run.exitStatus, 2) << c.arguments;
    EXPECT_NE(run.standardError.find(c.error), std::string::npos) << run.standardError;
  }
  ::close(holder);
}

}  // namespace
}  // namespace pellamorvint
