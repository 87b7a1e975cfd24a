#pragma once
// The clock of a trace on the simulated module: a PC modelled as the module was built for, so
// that the trace shows the timing that the scan asks for, and the same file in every run of one
// key script.
//
// Each register access is an instant. The next one comes one bus time later (an I/O cycle on
// the PC's ISA bus, about a microsecond), or, where the program waited between the two, exactly
// that wait's nominal length later: iterations x 10 us, so that a strobe lasts delay x 10 us
// and the pass delay 10 x delay x 10 us. The key commands, the status view and the host's own
// lateness take no time on this clock.
//
// It stands between the scan and the module as both its port and its pacer; each wait is passed
// on to the host's pacer, so that the run keeps its real pace.

#include <cstdint>

#include "iolink/port_access.h"
#include "model/busy_delay.h"

namespace pellamorvint {

class ModelledPc final : public PortAccess, public Pacer {
 public:
  static constexpr std::uint64_t busMicros = 1;

  ModelledPc(PortAccess& lines, Pacer& pacer) : lines_(lines), pacer_(pacer) {}

  void portWrite(std::uint16_t address, std::uint8_t value) override {
    advance();
    lines_.portWrite(address, value);
  }
  std::uint8_t portRead(std::uint16_t address) override {
    advance();
    return lines_.portRead(address);
  }
  void wait(std::uint64_t iterations) override {
    waitedMicros_ += iterations * static_cast<std::uint64_t>(iterationMicros.count());
    pacer_.wait(iterations);
  }

  // The modelled time of the latest access, in microseconds since the model started.
  std::uint64_t micros() const { return micros_; }

 private:
  void advance() {
    micros_ += waitedMicros_ > 0 ? waitedMicros_ : busMicros;
    waitedMicros_ = 0;
  }

  PortAccess& lines_;
  Pacer& pacer_;
  std::uint64_t micros_ = 0;
  std::uint64_t waitedMicros_ = 0;
};

}  // namespace pellamorvint
