#pragma once
// The counted empty loop that paces the module. On the PC it was a loop of single-precision
// iterations whose length depended on the machine; here the count stays exact and each
// iteration lasts a fixed time on a steady clock, so the pace is the same on every machine.

#include <chrono>
#include <cstdint>

namespace pellamorvint {

inline constexpr std::chrono::microseconds iterationMicros{10};

// Waits for a span of time. The default waits on a steady clock; a window back-end also keeps
// its window alive meanwhile; tests count instead of waiting.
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
