#pragma once
// The counted empty loop that paces the module. On the PC it was a loop of single-precision
// iterations whose length depended on the machine; here the count stays exact and a pacer gives
// the iterations their time: in a run each lasts iterationMicros on a steady clock, so the pace
// is the same on every machine.

#include <chrono>
#include <cstdint>

namespace pellamorvint {

inline constexpr std::chrono::microseconds iterationMicros{10};

// Waits out the iterations. In a run the pass delay and the scan's strobes wait on the
// steady-clock pacer of app/, which lets the display take its events (keys, a closed window,
// repaints) during a long wait. Under bit-bang the scan's strobes do not: its recording turns a
// wait into one byte of the pin stream per iteration, which the chip clocks out at that pace,
// and its replay takes those bytes without waiting. Tests count the iterations, benchmarks skip
// them.
class Pacer {
 public:
  virtual ~Pacer() = default;
  // Called by BusyDelay with its iteration count (possibly 0); returns when the time is up.
  virtual void wait(std::uint64_t iterations) = 0;
};

// How often the loop "for counter = 1 to limit" runs with a single-precision counter:
// floor(limit) for a limit of at least 1, none for a smaller limit or NaN.
std::uint64_t busyDelayIterations(float limit);

void BusyDelay(float limit, Pacer& pacer);

}  // namespace pellamorvint
