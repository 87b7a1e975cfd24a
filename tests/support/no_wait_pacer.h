#pragma once
// A pacer whose busy delay counts but does not wait: for tests, benchmarks and fuzz targets that
// run passes as fast as they go.

#include <cstdint>

#include "model/busy_delay.h"

namespace pellamorvint::testing {

class NoWaitPacer final : public Pacer {
 public:
  void wait(std::uint64_t) override {}
};

}  // namespace pellamorvint::testing
