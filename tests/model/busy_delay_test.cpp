#include "model/busy_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pellamorvint {
namespace {

class CountingPacer : public Pacer {
 public:
  void wait(std::uint64_t iterations) override { waited += iterations; }
  std::uint64_t waited = 0;
};

TEST(BusyDelay, RunsFloorOfTheLimitIterationsAndNoneBelowOne) {
  struct Case {
    float limit;
    std::uint64_t iterations;
  };
  const Case cases[] = {
      {10.0f, 10},            // cpuDelay 1
      {1000.0f, 1000},        // cpuDelay 100
      {1331.0000610f, 1331},  // 10 x 133.1000061, three presses of U
      {99990.0f, 99990},      // cpuDelay 9999
      {133.1000061f, 133},
      {1.0f, 1},
      {0.999f, 0},
      {0.0f, 0},
      {-5.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    CountingPacer pacer;
    BusyDelay(c.limit, pacer);
    EXPECT_EQ(pacer.waited, c.iterations);
  }
}

TEST(BusyDelay, MatchesTheCountedSinglePrecisionLoop) {
  // The loop as the PC ran it, for limits around the ones the program uses.
  for (float limit : {2.5f, 17.0f, 1330.99f, 4096.5f, 99990.0f}) {
    std::uint64_t counted = 0;
    for (float counter = 1.0f; counter <= limit; counter += 1.0f) ++counted;
    EXPECT_EQ(busyDelayIterations(limit), counted) << limit;
  }
}

}  // namespace
}  // namespace pellamorvint
