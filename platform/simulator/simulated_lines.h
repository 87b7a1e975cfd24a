#pragma once
// The simulated module as the run's line back-end: the default, when no --serial or --comN asks
// for the real lines. Its scans reach the module one access at a time, through the trace when one
// was asked for, which then keeps the time of a modelled PC (modelled_pc.h): every wait at its
// nominal length, the same trace in every run. There is nothing to open, rest or release.

#include <memory>

#include "iolink/line_back_end.h"

namespace pellamorvint {

inline constexpr char simulatedModuleName[] = "simulated module";

std::unique_ptr<LineBackEnd> makeSimulatedLines(LineBackEndSetup setup);

}  // namespace pellamorvint
