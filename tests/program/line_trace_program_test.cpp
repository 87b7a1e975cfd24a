// --trace run as the program: the whole trace of a headless run.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "program/program_runner.h"
#include "support/line_trace_reading.h"
#include "support/test_files.h"
#include "support/vcd_reader.h"

namespace pellamorvint {
namespace {

using testing::readFile;
using testing::readVcd;
using testing::VcdTrace;

TEST(LineTraceProgram, AHeadlessRunTracesEveryAccessOfEveryPass) {
  const std::string path = ::testing::TempDir() + "line_trace_program.vcd";
  std::remove(path.c_str());
  const testing::ProgramRun run =
      testing::runProgram("--display=headless '--keys={idle 2}' --trace=" + path);
  EXPECT_EQ(run.exitStatus, 0);
  const std::string text = readFile(path);
  testing::expectWholeOneWordPasses(text);
  const VcdTrace vcd = readVcd(text);
  EXPECT_EQ(vcd.instants.size(), 1 + 2 * testing::accessesPerOneWordPass);  // two passes
  EXPECT_EQ(testing::replayScans(vcd).strobes, 2 * 2);
}

// On the simulated module the trace keeps a modelled PC's time: a strobe lasts exactly
// delay x 10 us, and one key script gives the same file in every run, whatever the host did.
TEST(LineTraceProgram, OnTheSimulatedModuleEachStrobeLastsItsNominalLengthInEveryRun) {
  const std::string keys = "'--keys=www3{idle 3}d{idle 2}uuu{idle 2}'";
  std::string traces[2];
  for (int run = 0; run < 2; ++run) {
    const std::string path =
        ::testing::TempDir() + "line_trace_modelled_" + std::to_string(run) + ".vcd";
    EXPECT_EQ(testing::runProgram("--display=headless " + keys + " --trace=" + path).exitStatus, 0);
    traces[run] = readFile(path);
    std::remove(path.c_str());
  }
  EXPECT_EQ(traces[0], traces[1]);

  // D divides the delay of 100 by 1.1, U multiplies it: 90.9, then 100 (snapped), 110 and 121,
  // whose strobes last 90, 100, 110 and 121 iterations of 10 us.
  const VcdTrace vcd = readVcd(traces[0]);
  testing::expectReadableLineTrace(vcd);
  std::map<std::uint64_t, int> strobeLengths;
  std::uint64_t risen = 0;
  for (const testing::VcdInstant& instant : vcd.instants) {
    for (const testing::VcdChange& change : instant.changes) {
      if (change.reference != "RTS") continue;
      if (change.value == '1') risen = instant.time;
      if (change.value == '0' && risen != 0)
        ++strobeLengths[instant.time - std::exchange(risen, 0)];
    }
  }
  std::vector<std::uint64_t> lengths;
  for (const auto& [length, count] : strobeLengths) lengths.push_back(length);
  EXPECT_EQ(lengths, (std::vector<std::uint64_t>{900, 1000, 1100, 1210}));
}

}  // namespace
}  // namespace pellamorvint
