#pragma once
// What the MQTT program tests share: the run's messages on standard error, as they come.

#include <chrono>
#include <string>
#include <thread>

#include "support/test_files.h"

namespace pellamorvint::testing {

// What the run said on standard error (the file `errors`), once it has said `text` or `longest`
// has gone by.
inline std::string waitForSaid(const std::string& errors, const std::string& text,
                               std::chrono::milliseconds longest = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + longest;
  std::string said;
  while (std::chrono::steady_clock::now() < deadline &&
         (said = readFile(errors)).find(text) == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return said;
}

}  // namespace pellamorvint::testing
