#include "model/busy_delay.h"

#include <cmath>

namespace pellamorvint {

std::uint64_t busyDelayIterations(float limit) {
  // The counter starts at 1 and rises by 1 while it is at most the limit. Below 2^24 every step
  // is exact, so the loop runs floor(limit) times. At 2^24 a single-precision counter stops
  // rising (2^24 + 1 rounds back to 2^24) and the loop would never end; no setting of the
  // program comes near (the largest limit is 10 x 9999), so such a limit is held at 2^24.
  constexpr float counterCeiling = 16777216.0f;
  if (!(limit >= 1.0f)) return 0;
  if (limit >= counterCeiling) return static_cast<std::uint64_t>(counterCeiling);
  return static_cast<std::uint64_t>(std::floor(limit));
}

void BusyDelay(float limit, Pacer& pacer) {
  pacer.wait(busyDelayIterations(limit));
}

}  // namespace pellamorvint
