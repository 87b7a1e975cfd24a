#include "platform/simulator/simulated_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_port.h"

namespace pellamorvint {
namespace {

// The screen names what the lines reach: the module on COM1, and on the other ports, whose
// inputs all read 0, that no module is there, so that those zeros are not taken for readings.
TEST(SimulatedLines, NameThePortTheScanReachesEachTimeItMoves) {
  testing::NoWaitPacer pacer;
  const std::unique_ptr<LineBackEnd> lines = makeSimulatedLines({std::nullopt, {}, {}, pacer});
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
  const std::unique_ptr<LineBackEnd> onCom3 = makeSimulatedLines({std::nullopt, {}, {}, pacer});
  names.clear();
  onCom3->followName([&names](const std::string& name) { names.push_back(name); });
  EXPECT_TRUE(names.empty()) << "named by the first scan";
  state.portBase = 0x3E8;
  onCom3->runScan(state);
  EXPECT_EQ(names, std::vector<std::string>{"no module on COM3 (the simulated module is on COM1)"});
}

}  // namespace
}  // namespace pellamorvint
