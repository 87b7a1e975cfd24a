// The whole program with --bitbang, headless: the simulated module behind the chip model.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program/program_runner.h"
#include "support/test_files.h"
#include "support/vcd_reader.h"

namespace pellamorvint {
namespace {

struct Trace {
  std::vector<testing::VcdChange> values;  // every value change, in order, without the times
  std::vector<std::uint64_t> frameStarts;  // the opening strobe of each scan, in microseconds
};

// The value changes of a trace, and where each scan's opening strobe (RTS on with no clock
// since the previous strobe) stands.
Trace readTrace(const std::string& path) {
  Trace trace;
  const testing::VcdTrace vcd = testing::readVcd(testing::readFile(path));
  EXPECT_EQ(vcd.problems, std::vector<std::string>{}) << path;
  const testing::VcdChange clockOn{"DTR", '1'}, strobeOn{"RTS", '1'};
  bool clockSinceStrobe = false;
  for (const testing::VcdInstant& instant : vcd.instants) {
    for (const testing::VcdChange& change : instant.changes) {
      trace.values.push_back(change);
      if (change == clockOn) clockSinceStrobe = true;
      if (change == strobeOn) {
        if (!clockSinceStrobe) trace.frameStarts.push_back(instant.time);
        clockSinceStrobe = false;
      }
    }
  }
  return trace;
}

std::string scratch(const std::string& name) {
  return ::testing::TempDir() + name;
}

TEST(BitBangProgram, ShowsTheSameScreenAndLinesAsThePlainSimulatedRun) {
  // Four words, outputs set, a few passes for the inputs to follow.
  const std::string keys = "'--keys=wwwq03q7{idle 5}'";
  const std::string plain = "--display=headless " + keys + " --trace=" + scratch("plain.vcd") +
                            " --screenshot=" + scratch("plain.png");
  const std::string bitbang = "--display=headless --bitbang " + keys +
                              " --trace=" + scratch("bitbang.vcd") +
                              " --screenshot=" + scratch("bitbang.png");
  ASSERT_EQ(testing::runProgram(plain).exitStatus, 0);
  ASSERT_EQ(testing::runProgram(bitbang).exitStatus, 0);

  const auto plainScreen = testing::readScreenshot(scratch("plain.png"));
  const auto bitbangScreen = testing::readScreenshot(scratch("bitbang.png"));
  ASSERT_TRUE(plainScreen && bitbangScreen);
  EXPECT_TRUE(plainScreen->pixels == bitbangScreen->pixels);
  const Trace plainTrace = readTrace(scratch("plain.vcd"));
  const Trace bitbangTrace = readTrace(scratch("bitbang.vcd"));
  EXPECT_EQ(plainTrace.values, bitbangTrace.values);
  EXPECT_EQ(bitbangTrace.frameStarts.size(), 13u);  // one per pass: a pass per key of the script
}

TEST(BitBangProgram, TheTraceCarriesTheChipsTimeOnTheWire) {
  // 16 words at the shortest delay: 15 W, then D until the delay is 1.
  const std::string keys = "'--keys=" + std::string(15, 'w') + std::string(50, 'd') + "{idle 5}'";
  const std::string path = scratch("bitbang16.vcd");
  ASSERT_EQ(
      testing::runProgram("--display=headless --bitbang " + keys + " --trace=" + path).exitStatus,
      0);
  const Trace trace = readTrace(path);
  ASSERT_GT(trace.frameStarts.size(), 10u);
  // The last passes: 692 bytes of 10 us each on the wire, the host's short pass delay hidden
  // behind them.
  for (std::size_t i = trace.frameStarts.size() - 5; i + 1 < trace.frameStarts.size(); ++i) {
    const std::uint64_t period = trace.frameStarts[i + 1] - trace.frameStarts[i];
    EXPECT_GE(period, 1000u) << i;
    EXPECT_LE(period, 10000u) << i;
  }
}

}  // namespace
}  // namespace pellamorvint
