#include "app/steady_clock_pacer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace pellamorvint {

namespace {

using Clock = std::chrono::steady_clock;
// Sleeping wakes up late by up to a few hundred microseconds; the last stretch is spun.
constexpr auto spinMargin = std::chrono::microseconds(1500);
constexpr auto longestSleep = std::chrono::milliseconds(5);

}  // namespace

void SteadyClockPacer::wait(std::uint64_t iterations) {
  const Clock::time_point deadline = Clock::now() + iterations * iterationMicros;
  for (auto left = deadline - Clock::now(); left > spinMargin; left = deadline - Clock::now()) {
    display_.duringLongWait();
    const auto sleep = std::min<Clock::duration>(left - spinMargin, longestSleep);
    if (sleep > Clock::duration::zero()) std::this_thread::sleep_for(sleep);
  }
  while (Clock::now() < deadline) {
  }
}

}  // namespace pellamorvint
