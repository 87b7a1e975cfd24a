#pragma once
// The state as the control interface shows it, copied out of a pass as plain values, so that it
// can be made into text (or registers, or a page) at the edge, on another thread if need be: the
// state of every reply and event, and of a bridge that publishes it.

#include <cstdint>
#include <string>

#include "model/shown_values.h"

namespace pellamorvint {

struct StateSnapshot {
  std::uint64_t pass = 0;  // counted from 1
  double seconds = 0;      // since the run started
  std::string device;      // what drives the port: "" on the simulated module
  std::string backEnd;     // "simulated module", "serial", ...
  float delay = 0;
  int selected = 0;
  ShownValues shown;  // port, words, the words' values, the analogue value, the TTL input
};

}  // namespace pellamorvint
