#pragma once
// How often a line back-end looks again for a port that is away: a device that could not be
// opened, a USB adapter pulled out or not answering, a tty not plugged in yet. About once a
// second: a replugged adapter comes back by itself soon after the kernel has set it up, and a
// port that stays away costs one failed open (or one sysfs walk) a second, not one per scan.

#include <chrono>

namespace pellamorvint {

inline constexpr std::chrono::milliseconds portRetryInterval{1000};

}  // namespace pellamorvint
