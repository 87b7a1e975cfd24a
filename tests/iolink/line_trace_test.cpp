#include "iolink/line_trace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "iolink/scan_cycle.h"
#include "platform/simulator/simulated_module.h"
#include "support/line_trace_reading.h"
#include "support/no_wait_pacer.h"
#include "support/recording_port.h"
#include "support/started_record_file.h"
#include "support/test_files.h"
#include "support/vcd_reader.h"

namespace pellamorvint {
namespace {

using testing::Read;
using testing::readFile;
using testing::readVcd;
using testing::RecordingPort;
using testing::VcdInstant;
using testing::VcdTrace;
using testing::Write;

// Each access comes as much later than the one before as the clock moved, and at least 1 us:
// an access in the same microsecond gets one of its own, and that stretch is not taken out of
// the wait that follows (1250 to 1300 stays 50 us).
TEST(LineTrace, EachLineAccessComesAsMuchLaterAsTheClockMovedAndAtLeastOneMicrosecond) {
  const std::string path = ::testing::TempDir() + "line_trace_small.vcd";
  RecordingPort inner;
  inner.answer = [](int readIndex) -> std::uint8_t { return readIndex == 0 ? 0xB0 : 0x20; };
  const std::uint64_t clockReadings[] = {1000, 1000, 1250, 1250, 1240, 1300, 1301};
  int tick = 0;
  std::vector<std::string> messages;
  {
    const std::unique_ptr<RecordFile> file = testing::startedRecordFile(path);
    file->reportFailuresTo([&](const std::string& m) { messages.push_back(m); });
    LineTrace trace(inner, *file, [&] { return clockReadings[tick++]; });
    trace.portWrite(0x3FC, 0x02);  // at the start: one after #0
    trace.portWrite(0x3FC, 0x00);
    trace.portWrite(0x3FB, 0x40);            // same microsecond: one later
    EXPECT_EQ(trace.portRead(0x3FE), 0xB0);  // clock behind: one later, and no time counted twice
    trace.portWrite(0x3FC, 0x01);
    trace.portWrite(0x3F9, 0x55);  // not a line: passed on, not recorded
    EXPECT_EQ(trace.portRead(0x2FE), 0x20);
  }
  const VcdTrace vcd = readVcd(readFile(path));
  testing::expectReadableLineTrace(vcd);
  ASSERT_FALSE(vcd.instants.empty());
  EXPECT_EQ(std::vector<VcdInstant>(vcd.instants.begin() + 1, vcd.instants.end()),
            (std::vector<VcdInstant>{
                {1, {{"RTS", '1'}, {"DTR", '0'}}},
                {251, {{"RTS", '0'}, {"DTR", '0'}}},
                {252, {{"TXD", '0'}}},
                {253, {{"DCD", '1'}, {"DSR", '1'}, {"CTS", '1'}}},
                {303, {{"RTS", '0'}, {"DTR", '1'}}},
                {304, {{"DCD", '0'}, {"DSR", '1'}, {"CTS", '0'}}},
            }));
  EXPECT_EQ(inner.log, (std::vector<testing::Access>{
                           Write(0x3FC, 2), Write(0x3FC, 0), Write(0x3FB, 0x40), Read(0x3FE, 0xB0),
                           Write(0x3FC, 1), Write(0x3F9, 0x55), Read(0x2FE, 0x20)}));
  EXPECT_TRUE(messages.empty());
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
    const std::unique_ptr<RecordFile> file = testing::startedRecordFile(path);
    LineTrace trace(module, *file, [] { return std::uint64_t{7}; });
    for (int scan = 0; scan < 2; ++scan) {
      ScanCycle(state, trace, pacer);
      for (int word = 0; word < 3; ++word)
        readWords[scan][word] = wordValue(state.inputImage, word);
    }
  }
  const VcdTrace vcd = readVcd(readFile(path));
  testing::expectReadableLineTrace(vcd);
  EXPECT_EQ(vcd.instants.size(), 1u + 2 * (56 + 24 + 49));  // #0, then every access of two scans
  const testing::ScanReplay replay = testing::replayScans(vcd);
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
    const std::unique_ptr<RecordFile> file = testing::startedRecordFile("/dev/full");
    file->reportFailuresTo([&](const std::string& m) { messages.push_back(m); });
    LineTrace trace(inner, *file);
    for (int i = 0; i < 20000; ++i) trace.portWrite(0x3FC, i & 1);
    EXPECT_FALSE(file->finish());
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("/dev/full"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("No space left on device"), std::string::npos) << messages[0];
  EXPECT_EQ(inner.log.size(), 20000u);
}

}  // namespace
}  // namespace pellamorvint
