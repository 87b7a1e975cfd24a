#pragma once
// The state as the control interface shows it, copied out of a pass as plain values, so that
// its text can be made on another thread: the state object of every reply and event, and the
// topics of a bridge that publishes it.

#include <cstdint>
#include <nlohmann/json.hpp>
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

// {"pass":..,"time_s":..,"port":..,"device":..,"backend":..,"delay":..,"words":..,
//  "selected":..,"qw":[..],"iw":[..],"analogue":..,"volts":"..","ttl":..}
nlohmann::ordered_json stateObjectOf(const StateSnapshot& snapshot);

// An object as one line of UTF-8. A device name that is not UTF-8 (a path of other bytes) shows
// U+FFFD for those bytes: the library would otherwise throw, and end the run or the thread.
std::string jsonLineOf(const nlohmann::ordered_json& object);

// The delay as the shortest decimal that reads back as the same single (133.1000061, not
// 133.10000610351562), so that a client that sends it back with configure gets the same delay.
nlohmann::ordered_json delayNumber(float delay);

}  // namespace pellamorvint
