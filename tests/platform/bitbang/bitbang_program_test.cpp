// The whole program with --bitbang, headless: the simulated module behind the chip model.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

struct Trace {
  std::vector<std::string> values;         // every value change, in order, without the times
  std::vector<std::uint64_t> frameStarts;  // the opening strobe of each scan, in microseconds
};

// The value changes of a VCD, and where each scan's opening strobe (an RTS rise with no clock
// since the previous one) stands.
Trace readTrace(const std::string& path) {
  Trace trace;
  std::istringstream lines(testing::readFile(path));
  std::uint64_t now = 0;
  bool clockSinceStrobe = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '$') continue;
    if (line[0] == '#') {
      now = std::stoull(line.substr(1));
      continue;
    }
    trace.values.push_back(line);
    if (line == "1d") clockSinceStrobe = true;
    if (line == "1r") {
      if (!clockSinceStrobe) trace.frameStarts.push_back(now);
      clockSinceStrobe = false;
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
