#pragma once
// The pass period of a running program, from its own account: the pass numbers and times of two
// state replies on its control socket, about two seconds apart.

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/control_client.h"

namespace pellamorvint::bench {

// In microseconds; 0 when a reply carries no pass.
inline double passPeriodMicros(testing::Client& client) {
  const nlohmann::json first = client.ask({{"op", "state"}}, 1);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const nlohmann::json last = client.ask({{"op", "state"}}, 2);
  if (!first.contains("pass") || !last.contains("pass")) return 0;
  const double passes = last["pass"].get<double>() - first["pass"].get<double>();
  return 1e6 * (last["time_s"].get<double>() - first["time_s"].get<double>()) / passes;
}

}  // namespace pellamorvint::bench
