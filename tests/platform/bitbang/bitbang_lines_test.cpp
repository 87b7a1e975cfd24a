// The bit-bang line back-end as the run builds it on real ports: COM1 an FTDI adapter (a chip
// model in front of the simulated module), COM2 a tty that is no FTDI adapter (the fake serial
// system), one trace for both.

#include "platform/bitbang/bitbang_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "iolink/uart_lines.h"
#include "platform/bitbang/bitbang_rig.h"
#include "platform/simulator/simulated_module.h"
#include "support/fake_serial.h"
#include "support/line_trace_reading.h"
#include "support/no_wait_pacer.h"
#include "support/recording_port.h"
#include "support/started_record_file.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

using testing::FakeSerialSystem;
using testing::ForwardingChip;

class MixedPorts : public ::testing::Test {
 protected:
  // COM1 bit-bangs through the chip model, COM2 is /dev/ttyS1 driven by system calls.
  std::unique_ptr<LineBackEnd> make(bool traced) {
    system.inputs = modemLine::dcd;  // COM2's module answers every bit with 1
    auto serial = std::make_unique<SerialPorts>(
        system, ComDevices{"", "/dev/ttyS1", "", ""},
        [this](const std::string& message) { messages.push_back(message); },
        [] { return std::chrono::steady_clock::time_point{}; });
    BitBangScanRunner::Setup runner;
    runner.plan = [](int comIndex) {
      if (comIndex == 0) return chipModelPlan(comIndex, ChipType::ft232r);
      ComPortPlan plan;
      plan.kind = ComPortPlan::Kind::systemCalls;
      plan.target.comName = comPortName(comIndex);
      plan.target.deviceName = "/dev/ttyS1";
      plan.message = "not an FTDI adapter";
      return plan;
    };
    runner.makeChip = [this](int) { return std::make_unique<ForwardingChip>(chip); };
    if (traced) trace = testing::startedRecordFile(tracePath.string());
    return makeBitBangLines(
        std::move(serial), std::move(runner),
        LineBackEndSetup{trace.get(),
                         [this](const std::string& message) { messages.push_back(message); },
                         nullptr, pacer});
  }

  void scan(LineBackEnd& lines, int comIndex) {
    state.portBase = PortBaseTable[static_cast<std::size_t>(comIndex)];
    lines.runScan(state);
  }

  SimulatedModule module;
  ChipModel chip{module, PortBaseTable[0], ChipType::ft232r, SampleOrder::afterApplying};
  FakeSerialSystem system;
  testing::NoWaitPacer pacer;
  std::vector<std::string> messages;
  std::unique_ptr<RecordFile> trace;
  ControllerState state = testing::scanState(1, 1.0f);
  // Each test a file of its own: ctest runs the tests of this fixture side by side, and one
  // test's tear-down must not take away the trace that another is still writing.
  std::filesystem::path tracePath =
      ::testing::TempDir() + std::string("bitbang_lines_") +
      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".vcd";
  void TearDown() override {
    if (trace) std::filesystem::remove(tracePath);
  }
};

// The fallback's scans go through the same trace as the replays: the trace is pointed at the
// serial lines while they run and back at the replay after them, so both ports' strobes are in it,
// in order, and the serial lines saw only the fallback's accesses.
TEST_F(MixedPorts, OneTraceHoldsTheBitBangAndTheFallbackScans) {
  std::unique_ptr<LineBackEnd> lines = make(true);
  state.outputImage[0] = {0, 1, 0, 1, 1, 0, 1, 0};  // 5Ah
  scan(*lines, 0);
  const std::uint64_t bytesAfterFirst = chip.bytesWritten();
  EXPECT_GT(bytesAfterFirst, 0u);
  EXPECT_TRUE(system.log.empty());

  scan(*lines, 1);
  EXPECT_FALSE(chip.isOpen());  // COM1's adapter given back: COM2's scan cannot reach it
  EXPECT_FALSE(system.log.empty());
  EXPECT_EQ(wordValue(state.inputImage, 0), 255);  // DCD from the fake's module

  system.log.clear();
  scan(*lines, 0);
  EXPECT_GT(chip.bytesWritten(), bytesAfterFirst);
  // Back at COM1 the replay answers again, and the fallback's port was rested and closed.
  EXPECT_EQ(system.log, std::vector<std::string>({"B-", "CDR", "X"}));

  lines->release();
  ASSERT_TRUE(trace->finish());
  const testing::VcdTrace trace = testing::readVcd(testing::readFile(tracePath));
  testing::expectReadableLineTrace(trace);
  const testing::ScanReplay replay = testing::replayScans(trace);
  EXPECT_EQ(replay.strobes, 3 * 2);  // three scans of one word: an opening and a closing strobe
  EXPECT_EQ(replay.sent, (std::vector<int>{0x5A, 0x5A, 0x5A}));
  ASSERT_EQ(replay.read.size(), 3u);
  EXPECT_EQ(replay.read[1], 0xFF);  // COM2's DCD, as the serial lines read it
  EXPECT_EQ(replay.read[2], 0x5A);  // COM1's module shows what its first scan latched
}

TEST_F(MixedPorts, WithoutATraceEachScanReachesItsOwnLines) {
  std::unique_ptr<LineBackEnd> lines = make(false);
  scan(*lines, 1);
  EXPECT_FALSE(system.log.empty());
  EXPECT_EQ(chip.bytesWritten(), 0u);
  scan(*lines, 0);
  EXPECT_GT(chip.bytesWritten(), 0u);
}

// What the report and the screen say drives each port, and what release leaves behind.
TEST_F(MixedPorts, DescribesEachPortAndReleasesBoth) {
  std::unique_ptr<LineBackEnd> lines = make(false);
  std::vector<std::string> named;
  lines->followName([&](const std::string& name) { named.push_back(name); });
  scan(*lines, 0);
  scan(*lines, 1);
  EXPECT_EQ(lines->describe(0).backEnd, "bit-bang");
  EXPECT_EQ(lines->describe(0).device, "chip model");
  EXPECT_EQ(lines->describe(1).backEnd, "serial");
  EXPECT_EQ(lines->describe(1).device, "/dev/ttyS1");
  EXPECT_EQ(named,
            (std::vector<std::string>{"COM1 on chip model by bit-bang", "COM2 on /dev/ttyS1"}));

  system.log.clear();
  lines->release();
  EXPECT_EQ(system.log.back(), "X");  // the fallback's port closed
  scan(*lines, 0);
  lines->release();
  EXPECT_FALSE(chip.isOpen());  // the adapter given back, its mode reset
  EXPECT_EQ(chip.mode(), BitMode::reset);
}

// Without real ports: the chip model in front of the simulated module, named as such.
TEST(ChipModelLines, ScanTheSimulatedModuleThroughTheChip) {
  testing::NoWaitPacer pacer;
  std::unique_ptr<LineBackEnd> lines = makeChipModelLines({nullptr, nullptr, nullptr, pacer});
  std::string name;
  lines->followName([&](const std::string& shown) { name = shown; });
  EXPECT_EQ(name, "simulated module, by bit-bang through a chip model");
  EXPECT_EQ(lines->describe(0).backEnd, name);

  ControllerState state = testing::scanState(2, 1.0f);
  state.outputImage[1] = {1, 0, 1, 0, 1, 0, 1, 0};
  lines->runScan(state);
  lines->runScan(state);  // the module shows what the previous scan latched
  EXPECT_EQ(wordValue(state.inputImage, 1), 0x55);
  lines->release();
}

}  // namespace
}  // namespace pellamorvint
