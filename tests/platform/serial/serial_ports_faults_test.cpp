// The serial back-end through a long run on a device that misbehaves at random: opens that are
// refused and line calls that fail with the errors a tty gives when an adapter is pulled, the
// driver is busy or the permissions change. The program must keep scanning, say what failed,
// come back by itself once the device behaves, and leave break, DTR and RTS off at the end.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "iolink/scan_cycle.h"
#include "model/busy_delay.h"
#include "model/controller_state.h"
#include "platform/serial/serial_ports.h"
#include "platform/serial/serial_system.h"
#include "platform/simulator/simulated_module.h"

namespace pellamorvint {
namespace {

using Clock = std::chrono::steady_clock;

// A serial device with the simulated module on its lines. While `failing`, each open is refused
// and each line call fails with a chosen probability; a failed call changes no line.
class FlakyDevice : public SerialSystem {
 public:
  explicit FlakyDevice(unsigned seed) : random_(seed) {}

  OpenResult open(const std::string&) override {
    if (handle_ >= 0) ++opensWhileOpen;
    if (failing && chance(0.3)) {
      static const OpenResult refusals[] = {
          {-1, OpenProblem::missing, std::strerror(ENOENT), ""},
          {-1, OpenProblem::noPermission, std::strerror(EACCES), ""},
          {-1, OpenProblem::busy, std::strerror(EBUSY), ""},
      };
      return refusals[random_() % std::size(refusals)];
    }
    handle_ = ++lastHandle_;
    setLines(true, true);  // the kernel raises DTR and RTS as it opens a tty
    return {handle_, OpenProblem::none, "", ""};
  }

  int lineCall(int handle, LineCall call, unsigned& lines) override {
    if (handle != handle_ || handle_ < 0) {
      ++callsOnClosedHandle;
      return EBADF;
    }
    if (failing && chance(0.1)) {
      const int error = errors[random_() % errors.size()];
      errorsGiven.insert(error);
      return error;
    }
    switch (call) {
      case LineCall::setModemLines:
        setLines(lines & modemLine::dtr, lines & modemLine::rts);
        break;
      case LineCall::clearModemLines:
        setLines(dtr && !(lines & modemLine::dtr), rts && !(lines & modemLine::rts));
        break;
      case LineCall::getModemLines: {
        const std::uint8_t status = module_.portRead(0x3FE);
        lines = modemLine::out2 | (dtr ? modemLine::dtr : 0u) | (rts ? modemLine::rts : 0u) |
                ((status & 0x10) ? modemLine::cts : 0u) | ((status & 0x20) ? modemLine::dsr : 0u) |
                ((status & 0x80) ? modemLine::dcd : 0u);
        break;
      }
      case LineCall::breakOn:
      case LineCall::breakOff:
        breakHeld = call == LineCall::breakOn;
        module_.portWrite(0x3FB, breakHeld ? 0x40 : 0x00);
        break;
    }
    return 0;
  }

  void close(int handle) override {
    if (handle != handle_) ++callsOnClosedHandle;
    handle_ = -1;
  }

  bool isOpen() const { return handle_ >= 0; }

  bool failing = true;
  std::vector<int> errors{EIO, ENXIO, EAGAIN, EACCES};  // what the failing line calls give
  bool dtr = false, rts = false, breakHeld = false;     // the lines as they are on the wire
  std::set<int> errorsGiven;
  int opensWhileOpen = 0;
  int callsOnClosedHandle = 0;

 private:
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  void setLines(bool newDtr, bool newRts) {
    dtr = newDtr;
    rts = newRts;
    module_.portWrite(0x3FC, (dtr ? 0x01 : 0x00) | (rts ? 0x02 : 0x00));
  }

  std::mt19937 random_;
  SimulatedModule module_;
  int handle_ = -1;
  int lastHandle_ = 2;
};

// The busy delay moves a made-up clock on instead of waiting.
class ClockPacer : public Pacer {
 public:
  explicit ClockPacer(Clock::time_point& now) : now_(now) {}
  void wait(std::uint64_t iterations) override { now_ += iterations * iterationMicros; }

 private:
  Clock::time_point& now_;
};

// One pass as the main cycle runs it, without the screen.
void pass(ControllerState& state, SerialPorts& ports, Pacer& pacer) {
  ports.beginScan();
  ScanCycle(state, ports, pacer);
  BusyDelay(static_cast<float>(10.0 * static_cast<double>(state.cpuDelay)), pacer);
}

TEST(SerialFaults, ALongRunOnAFlakyDeviceGoesOnSaysWhyAndComesBack) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    FlakyDevice device(seed);
    Clock::time_point now{};
    ClockPacer pacer(now);
    std::vector<std::string> messages;
    ControllerState state;
    state.portBase = 0x3F8;
    state.highestWord = 15;
    for (int word = 0; word < wordCount; ++word) {
      for (int bit = 0; bit < bitsPerWord; ++bit)
        state.outputImage[word][bit] = ((word * 7 + bit * 3) % 5) < 2;
    }
    {
      SerialPorts ports(
          device, {"/dev/ttyUSB0", "", "", ""},
          [&](const std::string& m) { messages.push_back(m); }, [&] { return now; });
      // Some 80 s of a device that keeps failing: the scans go on.
      for (int i = 0; i < 3000; ++i) pass(state, ports, pacer);
      EXPECT_EQ(device.errorsGiven, (std::set<int>{EIO, ENXIO, EAGAIN, EACCES}));

      // Every message names the port and the device and carries the system's reason.
      ASSERT_FALSE(messages.empty());
      for (const char* reason : {"Input/output error", "No such device or address",
                                 "Permission denied", "Resource temporarily unavailable",
                                 "No such file or directory", "Device or resource busy"}) {
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
          return m.find(reason) != std::string::npos;
        })) << reason;
      }
      for (const std::string& message : messages) {
        if (message.empty()) continue;
        EXPECT_EQ(message.rfind("COM1", 0), 0u) << message;
        EXPECT_NE(message.find("/dev/ttyUSB0"), std::string::npos) << message;
      }

      // The device behaves again: within the retry second and a scan or two the loop-back plug
      // gives back every word sent, and no complaint stays on the message line.
      device.failing = false;
      for (int i = 0; i < 100; ++i) pass(state, ports, pacer);
      EXPECT_TRUE(device.isOpen());
      EXPECT_EQ(state.inputImage, state.outputImage);
      EXPECT_EQ(messages.back(), "");

      // Errors that leave the device open (a busy driver, a permission taken away) and then
      // pass: the port needs no reopening, and the complaint goes once the calls work again.
      device.errors = {EAGAIN, EACCES};
      device.failing = true;
      for (int i = 0; i < 300; ++i) pass(state, ports, pacer);
      device.failing = false;
      for (int i = 0; i < 10; ++i) pass(state, ports, pacer);
      EXPECT_EQ(state.inputImage, state.outputImage);
      EXPECT_EQ(messages.back(), "");
    }
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(device.dtr);
    EXPECT_FALSE(device.rts);
    EXPECT_FALSE(device.breakHeld);
    EXPECT_EQ(device.opensWhileOpen, 0);
    EXPECT_EQ(device.callsOnClosedHandle, 0);
  }
}

}  // namespace
}  // namespace pellamorvint
