#pragma once
// A fake of the port back-end that records every access, and a pacer that records every wait
// into the same log, so a test sees the accesses and the delays in the order they happened.

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "iolink/port_access.h"
#include "model/busy_delay.h"

namespace pellamorvint::testing {

struct Access {
  enum class Kind { write, read, delay };
  Kind kind;
  int address;  // for a delay: 0
  int value;    // written, read, or the delay's iteration count

  friend bool operator==(const Access&, const Access&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Access& a) {
    static const char* const names[] = {"write", "read", "delay"};
    return out << names[static_cast<int>(a.kind)] << " " << std::hex << a.address << "h " << a.value
               << "h" << std::dec;
  }
};

inline Access Write(int address, int value) {
  return {Access::Kind::write, address, value};
}
inline Access Read(int address, int value) {
  return {Access::Kind::read, address, value};
}
inline Access Delay(int iterations) {
  return {Access::Kind::delay, 0, iterations};
}

class RecordingPort final : public PortAccess {
 public:
  // Answers the n-th read (counted from 0); reads 0 unless told otherwise.
  std::function<std::uint8_t(int readIndex)> answer = [](int) { return std::uint8_t{0}; };
  std::vector<Access> log;

  void portWrite(std::uint16_t address, std::uint8_t value) override {
    log.push_back(Write(address, value));
  }
  std::uint8_t portRead(std::uint16_t address) override {
    const std::uint8_t value = answer(reads++);
    log.push_back(Read(address, value));
    return value;
  }

 private:
  int reads = 0;
};

class RecordingPacer final : public Pacer {
 public:
  explicit RecordingPacer(std::vector<Access>& log) : log_(log) {}
  void wait(std::uint64_t iterations) override {
    log_.push_back(Delay(static_cast<int>(iterations)));
  }

 private:
  std::vector<Access>& log_;
};

}  // namespace pellamorvint::testing
