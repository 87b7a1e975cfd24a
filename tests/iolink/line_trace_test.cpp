#include "iolink/line_trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "iolink/scan_cycle.h"
#include "platform/simulator/simulated_module.h"
#include "support/program_runner.h"
#include "support/recording_port.h"

namespace pellamorvint {
namespace {

using testing::Read;
using testing::RecordingPort;
using testing::Write;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TraceFile OpenOrFail(const std::string& path) {
  std::string error;
  std::optional<TraceFile> file = TraceFile::open(path, error);
  if (!file) throw std::runtime_error(error);
  return std::move(*file);
}

const std::string header =
    "$comment Pellamorvint line trace. Levels are logical: 1 = line asserted. "
    "TXD is the data level, 0 while break is held. $end\n"
    "$timescale 1 us $end\n"
    "$var wire 1 r RTS $end\n"
    "$var wire 1 d DTR $end\n"
    "$var wire 1 t TXD $end\n"
    "$var wire 1 i DCD $end\n"
    "$var wire 1 a DSR $end\n"
    "$var wire 1 c CTS $end\n"
    "$enddefinitions $end\n"
    "#0\n0r\n0d\n1t\n0i\n0a\n0c\n";

TEST(LineTrace, EachLineAccessGetsAStrictlyLaterInstant) {
  const std::string path = ::testing::TempDir() + "line_trace_small.vcd";
  RecordingPort inner;
  inner.answer = [](int readIndex) -> std::uint8_t { return readIndex == 0 ? 0xB0 : 0x20; };
  const std::uint64_t clockReadings[] = {1000, 1000, 1250, 1250, 1240, 1300, 1301};
  int tick = 0;
  std::vector<std::string> messages;
  {
    LineTrace trace(
        inner, OpenOrFail(path), [&](const std::string& m) { messages.push_back(m); },
        [&] { return clockReadings[tick++]; });
    trace.portWrite(0x3FC, 0x02);  // at the start: one after #0
    trace.portWrite(0x3FC, 0x00);
    trace.portWrite(0x3FB, 0x40);            // same microsecond: one later
    EXPECT_EQ(trace.portRead(0x3FE), 0xB0);  // clock behind: one later
    trace.portWrite(0x3FC, 0x01);
    trace.portWrite(0x3F9, 0x55);  // not a line: passed on, not recorded
    EXPECT_EQ(trace.portRead(0x2FE), 0x20);
  }
  EXPECT_EQ(ReadFile(path), header +
                                "#1\n1r\n0d\n"
                                "#250\n0r\n0d\n"
                                "#251\n0t\n"
                                "#252\n1i\n1a\n1c\n"
                                "#300\n0r\n1d\n"
                                "#301\n0i\n1a\n0c\n");
  EXPECT_EQ(inner.log, (std::vector<testing::Access>{
                           Write(0x3FC, 2), Write(0x3FC, 0), Write(0x3FB, 0x40), Read(0x3FE, 0xB0),
                           Write(0x3FC, 1), Write(0x3F9, 0x55), Read(0x2FE, 0x20)}));
  EXPECT_TRUE(messages.empty());
}

// Replays a trace the way a logic analyser's SPI decoder does: at each rising DTR edge it takes
// TXD as the bit sent and DCD as the bit read, and each RTS pulse closes a word.
struct Replay {
  int instants = 0;
  bool strictlyRising = true;
  int strobes = 0;
  std::vector<int> sent, read;  // per word: the bits of each clocked byte, bit 0 first
};

Replay ReplayTrace(const std::string& vcd) {
  Replay replay;
  std::istringstream lines(vcd.substr(vcd.find("$enddefinitions")));
  std::map<char, int> level{{'r', 0}, {'d', 0}, {'t', 1}, {'i', 0}};
  long long lastTime = -1;
  int bitsInWord = 0, sentByte = 0, readByte = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '$') continue;
    if (line[0] == '#') {
      const long long time = std::stoll(line.substr(1));
      replay.strictlyRising = replay.strictlyRising && time > lastTime;
      lastTime = time;
      ++replay.instants;
      continue;
    }
    const char wire = line[1];
    const int value = line[0] - '0';
    if (wire == 'd' && value == 1 && level['d'] == 0) {
      sentByte |= level['t'] << bitsInWord;
      readByte |= level['i'] << bitsInWord;
      ++bitsInWord;
    }
    if (wire == 'r' && value == 1 && level['r'] == 0) {
      ++replay.strobes;
      if (bitsInWord == 8) {
        replay.sent.push_back(sentByte);
        replay.read.push_back(readByte);
      }
      bitsInWord = sentByte = readByte = 0;
    }
    level[wire] = value;
  }
  return replay;
}

TEST(LineTrace, ScansThroughTheSimulatorReplayAsTheBytesSentAndRead) {
  const std::string path = ::testing::TempDir() + "line_trace_scan.vcd";
  SimulatedModule module;
  testing::NoWaitPacer pacer;
  ControllerState state;
  state.portBase = 0x3F8;
  state.highestWord = 2;
  const int sentWords[] = {0x01, 0x80, 0x5A};
  for (int word = 0; word < 3; ++word) {
    for (int bit = 0; bit < bitsPerWord; ++bit)
      state.outputImage[word][bit] = sentWords[word] >> bit & 1;
  }
  int readWords[2][3];
  {
    // A clock that never moves: every instant is one later than the one before.
    LineTrace trace(module, OpenOrFail(path), nullptr, [] { return std::uint64_t{7}; });
    for (int scan = 0; scan < 2; ++scan) {
      ScanCycle(state, trace, pacer);
      for (int word = 0; word < 3; ++word)
        readWords[scan][word] = wordValue(state.inputImage, word);
    }
  }
  const Replay replay = ReplayTrace(ReadFile(path));
  EXPECT_TRUE(replay.strictlyRising);
  EXPECT_EQ(replay.instants, 1 + 2 * (56 + 24 + 49));  // #0, then every access of two scans
  EXPECT_EQ(replay.strobes, 2 * 4);
  EXPECT_EQ(replay.sent, (std::vector<int>{0x01, 0x80, 0x5A, 0x01, 0x80, 0x5A}));
  EXPECT_EQ(replay.read, (std::vector<int>{readWords[0][0], readWords[0][1], readWords[0][2],
                                           readWords[1][0], readWords[1][1], readWords[1][2]}));
  EXPECT_EQ(readWords[1][2], 0x5A) << "the loop-back shows in the second scan";
}

TEST(LineTrace, AFullDiskIsReportedOnceAndTheAccessesGoOn) {
  RecordingPort inner;
  std::vector<std::string> messages;
  {
    LineTrace trace(inner, OpenOrFail("/dev/full"),
                    [&](const std::string& m) { messages.push_back(m); });
    for (int i = 0; i < 20000; ++i) trace.portWrite(0x3FC, i & 1);
    trace.flush();
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("/dev/full"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("No space left on device"), std::string::npos) << messages[0];
  EXPECT_EQ(inner.log.size(), 20000u);
}

TEST(LineTrace, AHeadlessRunTracesEveryAccessOfEveryPass) {
  const std::string path = ::testing::TempDir() + "line_trace_program.vcd";
  std::remove(path.c_str());
  const testing::ProgramRun run =
      testing::runProgram("--display=headless '--keys={idle 2}' --trace=" + path);
  EXPECT_EQ(run.exitStatus, 0);
  const std::string vcd = ReadFile(path);
  ASSERT_EQ(vcd.rfind(header, 0), 0u) << vcd.substr(0, 400);
  // Two passes of one word each: 20 modem control writes, 8 line control writes, 17 reads.
  const Replay replay = ReplayTrace(vcd);
  EXPECT_EQ(replay.instants, 1 + 2 * 45);
  EXPECT_TRUE(replay.strictlyRising);
  EXPECT_EQ(replay.strobes, 2 * 2);
  EXPECT_EQ(vcd.back(), '\n');
}

TEST(TraceFile, APathThatCannotBeWrittenGivesItsReason) {
  std::string error;
  EXPECT_FALSE(TraceFile::open("/no/such/folder/t.vcd", error).has_value());
  EXPECT_NE(error.find("/no/such/folder/t.vcd"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace pellamorvint
