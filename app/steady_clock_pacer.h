#pragma once
// The busy delay's wait on a steady clock: each iteration lasts iterationMicros on every
// machine. Long waits sleep until shortly before the deadline and spin the rest, and let the
// display take its events meanwhile; short waits (the strobe pulses at small delays) spin.

#include "controller/busy_delay.h"
#include "screen/display.h"

namespace pellamorvint {

class SteadyClockPacer : public Pacer {
 public:
  explicit SteadyClockPacer(Display& display) : display_(display) {}
  void wait(std::uint64_t iterations) override;

 private:
  Display& display_;
};

}  // namespace pellamorvint
