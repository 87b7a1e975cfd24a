// The simulated module as the run's line back-end: the names it gives the ports the scan reaches,
// and its trace, which keeps the time of a modelled PC, on which every wait lasts exactly its
// nominal length and every other access one bus time, while the host's pacer still gets every
// wait.

#include "platform/simulator/simulated_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/simulator/modelled_pc.h"
#include "support/no_wait_pacer.h"
#include "support/recording_port.h"
#include "support/started_record_file.h"
#include "support/test_files.h"
#include "support/vcd_reader.h"

namespace pellamorvint {
namespace {

// The screen names what the lines reach: the module on COM1, and on the other ports, whose
// inputs all read 0, that no module is there, so that those zeros are not taken for readings.
TEST(SimulatedLines, NameThePortTheScanReachesEachTimeItMoves) {
  testing::NoWaitPacer pacer;
  const std::unique_ptr<LineBackEnd> lines = makeSimulatedLines({nullptr, {}, {}, pacer});
  std::vector<std::string> names;
  lines->followName([&names](const std::string& name) { names.push_back(name); });
  ControllerState state;
  for (int base : {0x3F8, 0x3F8, 0x2F8, 0x2F8, 0x3E8, 0x2E8, 0x3F8}) {
    state.portBase = base;
    lines->runScan(state);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "simulated module",
                       "no module on COM2 (the simulated module is on COM1)",
                       "no module on COM3 (the simulated module is on COM1)",
                       "no module on COM4 (the simulated module is on COM1)",
                       "simulated module",
                   }));

  // A run that starts on another port (--port=3) names that one first.
  const std::unique_ptr<LineBackEnd> onCom3 = makeSimulatedLines({nullptr, {}, {}, pacer});
  names.clear();
  onCom3->followName([&names](const std::string& name) { names.push_back(name); });
  EXPECT_TRUE(names.empty()) << "named by the first scan";
  state.portBase = 0x3E8;
  onCom3->runScan(state);
  EXPECT_EQ(names, std::vector<std::string>{"no module on COM3 (the simulated module is on COM1)"});
}

class CountingPacer final : public Pacer {
 public:
  void wait(std::uint64_t iterations) override { waits.push_back(iterations); }
  std::vector<std::uint64_t> waits;
};

// Three passes over two words at the delay, as the main cycle runs them: the scan, then the
// pass delay on the back-end's pacer. The trace as its file holds it.
std::string tracedPasses(float delay, const std::string& path, CountingPacer& host) {
  const std::unique_ptr<RecordFile> file = testing::startedRecordFile(path);
  {
    std::unique_ptr<LineBackEnd> lines = makeSimulatedLines({file.get(), nullptr, nullptr, host});
    ControllerState state;
    state.portBase = 0x3F8;
    state.highestWord = 1;
    state.cpuDelay = delay;
    for (int pass = 0; pass < 3; ++pass) {
      state.outputImage[pass % 2][pass] = 1;
      lines->runScan(state);
      BusyDelay(static_cast<float>(10.0 * static_cast<double>(delay)), lines->pacer());
    }
  }
  EXPECT_TRUE(file->finish());
  return testing::readFile(path);
}

TEST(SimulatedLines, TheTraceShowsEachWaitAtItsNominalLengthAndEachOtherStepOneBusTime) {
  const std::string path = ::testing::TempDir() + "simulated_lines.vcd";
  for (const float delay : {1.0f, 7.0f, 100.0f, 9999.0f}) {
    SCOPED_TRACE("delay " + std::to_string(delay));
    const auto strobeMicros = static_cast<std::uint64_t>(delay) * 10;
    const std::uint64_t passDelayMicros = 10 * strobeMicros;
    CountingPacer host;
    const testing::VcdTrace vcd = testing::readVcd(tracedPasses(delay, path, host));
    ASSERT_EQ(vcd.problems, std::vector<std::string>{});

    // Between two instants: a strobe (RTS held), the pass delay (after the last strobe of a
    // scan), or one bus time.
    int strobes = 0, passDelays = 0, busSteps = 0;
    bool rtsOn = false;
    for (std::size_t i = 1; i + 1 < vcd.instants.size(); ++i) {
      for (const testing::VcdChange& change : vcd.instants[i].changes) {
        if (change.reference == "RTS") rtsOn = change.value == '1';
      }
      const std::uint64_t step = vcd.instants[i + 1].time - vcd.instants[i].time;
      if (rtsOn) {
        EXPECT_EQ(step, strobeMicros) << "strobe at #" << vcd.instants[i].time;
        ++strobes;
      } else if (step == passDelayMicros) {
        ++passDelays;
      } else {
        EXPECT_EQ(step, ModelledPc::busMicros) << "at #" << vcd.instants[i].time;
        ++busSteps;
      }
    }
    EXPECT_EQ(strobes, 3 * 3);
    EXPECT_EQ(passDelays, 2);
    EXPECT_EQ(busSteps + strobes + passDelays + 2, static_cast<int>(vcd.instants.size()));
    EXPECT_EQ(vcd.instants[1].time, ModelledPc::busMicros);
    // The host waited for every strobe and pass delay as well.
    EXPECT_EQ(host.waits.size(), 3u * 4);
    EXPECT_EQ(host.waits.back(), static_cast<std::uint64_t>(delay) * 10);
  }
}

TEST(SimulatedLines, TheSameScansGiveTheSameTraceInEveryRun) {
  CountingPacer host;
  const std::string first = tracedPasses(3.0f, ::testing::TempDir() + "simulated_first.vcd", host);
  const std::string second =
      tracedPasses(3.0f, ::testing::TempDir() + "simulated_second.vcd", host);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace pellamorvint
