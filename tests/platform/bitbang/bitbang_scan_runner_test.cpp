// The bit-bang scan runner on chip models in front of the simulated module: what it reads, what
// the module sees at entry and exit, how it streams, its faults, the trace clock, and the ports
// that are no FTDI adapter. Every test runs with the chip sampling before and after each byte.

#include "platform/bitbang/bitbang_scan_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "iolink/scan_cycle.h"
#include "iolink/uart_lines.h"
#include "platform/bitbang/bitbang_lines.h"
#include "platform/bitbang/bitbang_pins.h"
#include "platform/bitbang/bitbang_rig.h"
#include "support/fake_sysfs.h"
#include "support/no_wait_pacer.h"
#include "support/recording_port.h"

namespace pellamorvint {
namespace {

using namespace std::chrono_literals;
using testing::NoWaitPacer;
using testing::readsAsAbsentUart;
using testing::Rig;
using testing::scanState;
using testing::setOutputs;
using testing::WireLog;

constexpr ChipType allChips[] = {ChipType::ft232r, ChipType::ftX, ChipType::ft232h,
                                 ChipType::ft2232h, ChipType::ft4232h};
constexpr SampleOrder bothOrders[] = {SampleOrder::beforeApplying, SampleOrder::afterApplying};

const char* orderName(SampleOrder order) {
  return order == SampleOrder::beforeApplying ? "sampling before" : "sampling after";
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The module's lines at rest, as a released port leaves them.
void restLines(PortAccess& module) {
  module.portWrite(0x3FB, 0x00);
  module.portWrite(0x3FC, 0x00);
}

TEST(BitBangScanRunner, ReadsWhatThePlainSimulatedPathReads) {
  struct Case {
    ChipType chip;
    SampleOrder order;
    int words;
    float delay;
  };
  std::vector<Case> cases;
  for (const ChipType chip : allChips) {
    for (const SampleOrder order : bothOrders) {
      for (const int words : {1, 8, 16}) {
        for (const float delay : {1.0f, 100.0f}) cases.push_back({chip, order, words, delay});
      }
    }
  }
  constexpr int agedFrames = 14;  // the TTL input rises at frame 16, inside the scans compared
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << chipFacts(c.chip).name << ", " << orderName(c.order)
                                      << ", " << c.words << " words, delay " << c.delay);
    SimulatedModule module;
    SimulatedModule plainModule;
    NoWaitPacer noWait;
    ControllerState state = scanState(c.words, c.delay);
    for (int frame = 0; frame < agedFrames; ++frame) {
      setOutputs(state, 100 + frame);
      ControllerState aging = state;
      ScanCycle(aging, module, noWait);
      ScanCycle(aging, plainModule, noWait);
    }
    restLines(module);
    restLines(plainModule);

    auto runner = makeSimulatedBitBangRunner(module, c.chip, nullptr, nullptr, c.order);
    ControllerState plain = state;
    for (int scan = 0; scan < 4; ++scan) {
      setOutputs(state, scan);
      setOutputs(plain, scan);
      runner->runScan(state);
      ScanCycle(plain, plainModule, noWait);
      ASSERT_EQ(state.inputImage, plain.inputImage) << "scan " << scan;
      ASSERT_EQ(state.analogueValue, plain.analogueValue) << "scan " << scan;
      ASSERT_EQ(state.ttlInput, plain.ttlInput) << "scan " << scan;
    }
    EXPECT_EQ(module.framesStarted(), plainModule.framesStarted());
    // Frame 17: the loop-back plug shows what scan 2 sent, the triangle stands at 17 and the
    // TTL input is high.
    ControllerState sent = state;
    setOutputs(sent, 2);
    for (int word = 0; word < c.words; ++word)
      EXPECT_EQ(state.inputImage[word], sent.outputImage[word]);
    EXPECT_EQ(state.analogueValue, 17);
    EXPECT_EQ(state.ttlInput, 1);
  }
}

TEST(BitBangScanRunner, Com2ToCom4ReadAsNothingAttached) {
  for (const SampleOrder order : bothOrders) {
    SCOPED_TRACE(orderName(order));
    SimulatedModule module;
    auto runner = makeSimulatedBitBangRunner(module, ChipType::ft232r, nullptr, nullptr, order);
    for (int comIndex = 1; comIndex < 4; ++comIndex) {
      ControllerState state = scanState(16, 1.0f);
      state.portBase = PortBaseTable[comIndex];
      setOutputs(state, comIndex);
      state.inputImage[3][3] = 1;
      state.analogueValue = 99;
      state.ttlInput = 1;
      runner->runScan(state);
      EXPECT_EQ(state.inputImage, BitImage{}) << "COM" << comIndex + 1;
      EXPECT_EQ(state.analogueValue, 0);
      EXPECT_EQ(state.ttlInput, 0);
    }
    EXPECT_EQ(module.framesStarted(), 0u);
  }
}

// The line changes the module sees through the chip are exactly those of the plain path's
// writes: nothing at mode entry although the latch starts at 00h, and at release only the end
// of the break that the last bit left held.
TEST(BitBangScanRunner, EntersAndLeavesTheModeWithoutAGlitch) {
  for (const SampleOrder order : bothOrders) {
    SCOPED_TRACE(orderName(order));
    Rig rig(ChipType::ft232r, order);
    SimulatedModule plainModule;
    WireLog plainWire(plainModule);
    NoWaitPacer noWait;
    ControllerState state = scanState(2, 3.0f);
    ControllerState plain = state;
    for (int scan = 0; scan < 2; ++scan) {
      setOutputs(state, scan);
      state.outputImage[1][7] = 0;  // the scan ends with break held
      plain.outputImage = state.outputImage;
      rig.runner->runScan(state);
      ScanCycle(plain, plainWire, noWait);
    }
    std::vector<WireLog::Change> plainChanges;
    int modemControl = 0;
    int lineControl = 0;
    for (const WireLog::Change& change : plainWire.changes) {
      int& last = change.offset == modemControlOffset ? modemControl : lineControl;
      if (change.value != last) plainChanges.push_back(change);
      last = change.value;
    }
    EXPECT_EQ(rig.wire.changes, plainChanges);
    EXPECT_EQ(rig.module.framesStarted(), 2u);

    rig.runner->release();
    plainChanges.push_back({lineControlOffset, 0x00});
    EXPECT_EQ(rig.wire.changes, plainChanges);
    EXPECT_EQ(rig.com1().setupLog(),
              (std::vector<std::string>{"open s:0x0403:0x6001:MODEL1@A", "latency 1",
                                        "mode 00 sync latch 00", "baud 100000", "purge",
                                        "mode 15 sync latch 15", "mode 00 sync latch 15",
                                        "mode 00 reset latch 15", "close"}));
    EXPECT_TRUE(rig.com1().driverAttached());
    EXPECT_EQ(rig.com1().linesSeen(), OutputRegisters{});

    // A scan after the release opens again; the runner's end leaves the lines at rest too.
    rig.runner->runScan(state);
    EXPECT_TRUE(rig.com1().isOpen());
    rig.runner.reset();
    EXPECT_TRUE(rig.com1().driverAttached());
    EXPECT_EQ(rig.com1().mode(), BitMode::reset);
    EXPECT_EQ(rig.com1().outputMask(), 0x00);
    EXPECT_EQ(rig.com1().linesSeen(), OutputRegisters{});
  }
}

// Long scans go in chunks within each chip's FIFOs, the chip is never left without a byte to
// apply inside a scan, and the display is kept alive between chunks, while the state still holds
// the last scan's values (the record's placeholders never reach it).
TEST(BitBangScanRunner, StreamsWithinTheFifosKeepingTheChipFedAndTheDisplayAlive) {
  struct Case {
    ChipType chip;
    std::size_t transmitFifo;
    std::size_t inFlight;  // the smaller FIFO
  };
  const Case cases[] = {{ChipType::ft232r, 128, 128},
                        {ChipType::ftX, 512, 512},
                        {ChipType::ft232h, 1024, 1024},
                        {ChipType::ft2232h, 4096, 4096},
                        {ChipType::ft4232h, 2048, 2048}};
  for (const Case& c : cases) {
    for (const SampleOrder order : bothOrders) {
      SCOPED_TRACE(::testing::Message() << chipFacts(c.chip).name << ", " << orderName(order));
      Rig rig(c.chip, order);
      ControllerState state = scanState(16, 1.0f);
      for (int scan = 0; scan < 2; ++scan) {
        setOutputs(state, scan);
        rig.runner->runScan(state);  // 692 bytes: too short for a keep-alive
      }
      EXPECT_TRUE(rig.keepAliveAtByte.empty());
      ControllerState sent = scanState(16, 1.0f);
      setOutputs(sent, 0);
      ASSERT_EQ(state.inputImage, sent.outputImage);

      const std::uint64_t before = rig.com1().bytesWritten();
      const std::uint64_t starvedBefore = rig.com1().starvedWrites();
      state.cpuDelay = 9999.0f;
      setOutputs(state, 2);
      int placeholdersSeen = 0;
      rig.onKeepAlive = [&] { placeholdersSeen += state.inputImage != sent.outputImage; };
      rig.runner->runScan(state);
      EXPECT_EQ(placeholdersSeen, 0);
      const std::uint64_t after = rig.com1().bytesWritten();
      EXPECT_EQ(after - before, 170658u);
      EXPECT_LE(rig.com1().largestWrite(), c.transmitFifo);
      EXPECT_EQ(rig.com1().mostBytesInFlight(), c.inFlight);
      EXPECT_EQ(rig.com1().overflowingWrites(), 0u);
      EXPECT_EQ(rig.com1().starvedWrites() - starvedBefore, 1u);  // only the scan's first write
      // Every 10 ms of wire time, or every chunk where a chunk is longer (FT2232H: 2 KB).
      EXPECT_GE(rig.keepAliveAtByte.size(), 80u);
      for (const std::uint64_t at : rig.keepAliveAtByte) {
        EXPECT_GT(at, before);
        EXPECT_LE(at, after);
      }
      setOutputs(sent, 1);
      EXPECT_EQ(state.inputImage, sent.outputImage);
    }
  }
}

// A USB fault fails the whole scan (FFh on every read) with one message; the adapter is tried
// again about once a second by its serial number and comes back by itself.
TEST(BitBangScanRunner, UsbFaultsReadFFhSayOnceAndReconnectAfterASecond) {
  struct Case {
    const char* fault;
    void (*inject)(ChipModel&);
    void (*mend)(ChipModel&);
    std::chrono::milliseconds clockStep;  // the clock moves while the exchange waits
    const char* said;
  };
  const Case cases[] = {
      {"unplugged mid-scan", [](ChipModel& chip) { chip.unplugAfter(300); },
       [](ChipModel& chip) { chip.replug(); }, 0ms, "USB write failed"},
      {"write timed out", [](ChipModel& chip) { chip.timeOutWrites(1); }, [](ChipModel&) {}, 0ms,
       "USB write failed"},
      {"no samples", [](ChipModel& chip) { chip.stallReads(true); },
       [](ChipModel& chip) { chip.stallReads(false); }, 50ms, "no samples came back for 200 ms"},
  };
  for (const Case& c : cases) {
    for (const SampleOrder order : bothOrders) {
      SCOPED_TRACE(::testing::Message() << c.fault << ", " << orderName(order));
      Rig rig(ChipType::ft232r, order);
      ControllerState state = scanState(16, 1.0f);
      setOutputs(state, 0);
      rig.runner->runScan(state);
      ASSERT_FALSE(readsAsAbsentUart(state));
      ASSERT_EQ(rig.messages.size(), 1u);  // in bit-bang mode

      c.inject(rig.com1());
      rig.clockStep = c.clockStep;
      rig.runner->runScan(state);
      EXPECT_TRUE(readsAsAbsentUart(state));
      ASSERT_EQ(rig.messages.size(), 2u);
      const std::string& message = rig.messages.back();
      EXPECT_TRUE(contains(message, "COM1 (FT232R chip model, s:0403:6001:MODEL1")) << message;
      EXPECT_TRUE(contains(message, c.said)) << message;
      EXPECT_TRUE(contains(message, "plug it in again")) << message;
      // The scan's fault, for the self-test: the message without how the scans go on.
      const std::string fault = rig.runner->scanFault();
      EXPECT_TRUE(message.starts_with(fault)) << fault;
      EXPECT_TRUE(contains(fault, c.said)) << fault;
      EXPECT_FALSE(contains(fault, "every second")) << fault;

      rig.clockStep = 0ms;
      c.mend(rig.com1());
      const std::size_t opens = rig.com1().setupLog().size();
      rig.now += 999ms;
      rig.runner->runScan(state);
      EXPECT_TRUE(readsAsAbsentUart(state));
      EXPECT_EQ(rig.com1().setupLog().size(), opens);  // not tried again yet
      EXPECT_EQ(rig.messages.size(), 2u);
      EXPECT_EQ(rig.runner->scanFault(), fault);

      rig.now += 1ms;
      for (int scan = 0; scan < 3; ++scan) {
        setOutputs(state, 10 + scan);
        rig.runner->runScan(state);
      }
      EXPECT_EQ(rig.com1().openString(), "s:0x0403:0x6001:MODEL1");
      ASSERT_EQ(rig.messages.size(), 3u);
      EXPECT_TRUE(contains(rig.messages.back(), "running again")) << rig.messages.back();
      EXPECT_EQ(rig.runner->scanFault(), "");
      // A module cut off mid-frame takes one scan to fall back in step.
      ControllerState sent = state;
      setOutputs(sent, 11);
      EXPECT_EQ(state.inputImage, sent.outputImage);
    }
  }
}

// A chip that keeps the samples it could not deliver when it was unplugged mid-scan: from the
// first scan after the reconnect on, it reads what a chip without them reads (the module, cut
// off mid-frame, takes a scan to fall back in step), as every open purges both buffers first.
TEST(BitBangScanRunner, AReconnectReadsNoStaleSamples) {
  for (const SampleOrder order : bothOrders) {
    SCOPED_TRACE(orderName(order));
    Rig stale(ChipType::ft232r, order);
    Rig clean(ChipType::ft232r, order);
    stale.com1().keepStaleSamples(true);
    ControllerState staleState = scanState(16, 1.0f);
    ControllerState cleanState = scanState(16, 1.0f);
    const auto scanBoth = [&](int pattern) {
      setOutputs(staleState, pattern);
      setOutputs(cleanState, pattern);
      stale.runner->runScan(staleState);
      clean.runner->runScan(cleanState);
    };
    scanBoth(0);
    for (Rig* rig : {&stale, &clean}) rig->com1().unplugAfter(300);  // samples left unread
    scanBoth(1);
    ASSERT_TRUE(readsAsAbsentUart(staleState));
    for (Rig* rig : {&stale, &clean}) {
      rig->com1().replug();
      rig->now += 2500ms;
    }
    for (int pattern = 2; pattern < 5; ++pattern) {
      SCOPED_TRACE("scan " + std::to_string(pattern - 1) + " after the reconnect");
      scanBoth(pattern);
      EXPECT_EQ(staleState.inputImage, cleanState.inputImage);
      EXPECT_EQ(staleState.analogueValue, cleanState.analogueValue);
      EXPECT_EQ(staleState.ttlInput, cleanState.ttlInput);
    }
    ControllerState sent = staleState;
    setOutputs(sent, 3);
    EXPECT_EQ(staleState.inputImage, sent.outputImage);
    const std::vector<std::string>& log = stale.com1().setupLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "purge"), 2);  // the open and the reopen
  }
}

TEST(BitBangScanRunner, AnAdapterThatCannotBeOpenedSaysWhatToDoOnce) {
  struct Case {
    const char* trouble;
    void (*inject)(ChipModel&);
    void (*mend)(ChipModel&);
    const char* said;
  };
  const Case cases[] = {
      {"no permission", [](ChipModel& chip) { chip.denyPermission(true); },
       [](ChipModel& chip) { chip.denyPermission(false); },
       "no permission to open the USB device (libftdi1: inappropriate permissions on device!): "
       "install the udev rule 60-pellamorvint-ftdi.rules (the package puts it in "
       "/usr/lib/udev/rules.d, make install in /etc/udev/rules.d)"},
      {"not plugged in", [](ChipModel& chip) { chip.unplug(); },
       [](ChipModel& chip) { chip.replug(); }, "adapter not found"},
  };
  for (const Case& c : cases) {
    for (const SampleOrder order : bothOrders) {
      SCOPED_TRACE(::testing::Message() << c.trouble << ", " << orderName(order));
      Rig rig(ChipType::ft232r, order);
      c.inject(rig.com1());
      ControllerState state = scanState(4, 1.0f);
      for (int second = 0; second < 3; ++second) {
        rig.runner->runScan(state);
        EXPECT_TRUE(readsAsAbsentUart(state));
        EXPECT_TRUE(contains(rig.runner->scanFault(), c.said)) << rig.runner->scanFault();
        rig.now += 1000ms;
      }
      ASSERT_EQ(rig.messages.size(), 1u);
      EXPECT_TRUE(contains(rig.messages[0], "COM1 (chip model, s:0403:6001:MODEL1 interface A)"))
          << rig.messages[0];
      EXPECT_TRUE(contains(rig.messages[0], c.said)) << rig.messages[0];
      EXPECT_FALSE(rig.com1().isOpen());

      c.mend(rig.com1());
      rig.runner->runScan(state);
      EXPECT_TRUE(rig.com1().isOpen());
      EXPECT_FALSE(readsAsAbsentUart(state));
      EXPECT_EQ(rig.runner->scanFault(), "");
      EXPECT_EQ(rig.messages.size(), 2u);
    }
  }
}

// A chip that turns out, once open, to be none that this program bit-bangs, or one without the
// interface the descriptor names, is refused for good: said once, its inputs FFh, and never
// opened again.
TEST(BitBangScanRunner, AChipThatCannotDoItIsRefusedOnceAndNotOpenedAgain) {
  struct Case {
    ChipType chip;
    ChipInterface chipInterface;
    const char* fault;
  };
  const Case cases[] = {
      {ChipType::unsupported, ChipInterface::a,
       "COM1 (chip model, s:0403:0000:MODEL1 interface A): not one of the chips this program "
       "bit-bangs (FT232R, FT231X, FT232H, FT2232H or FT4232H)"},
      {ChipType::ft232r, ChipInterface::b,
       "COM1 (FT232R chip model, s:0403:6001:MODEL1 interface B): the FT232R has one interface, "
       "A: there is no interface B"},
      {ChipType::ft2232h, ChipInterface::c,
       "COM1 (FT2232H chip model, s:0403:6010:MODEL1 interface C): the FT2232H has two "
       "interfaces, A and B: there is no interface C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Rig rig(c.chip, SampleOrder::afterApplying, [&c](BitBangScanRunner::Setup& setup) {
      setup.plan = [&c](int comIndex) {
        ComPortPlan plan = chipModelPlan(comIndex, c.chip);
        plan.target.chipInterface = c.chipInterface;
        return plan;
      };
    });
    ControllerState state = scanState(2, 1.0f);
    for (int second = 0; second < 3; ++second) {
      rig.runner->runScan(state);
      EXPECT_TRUE(readsAsAbsentUart(state));
      rig.now += 1000ms;
    }
    EXPECT_EQ(rig.messages,
              (std::vector<std::string>{std::string(c.fault) +
                                        ": bit-bang is not possible on it; inputs read FFh"}));
    EXPECT_EQ(rig.runner->scanFault(), std::string(c.fault) + ": bit-bang is not possible on it");
    EXPECT_FALSE(rig.com1().isOpen());
    EXPECT_EQ(std::count_if(rig.com1().setupLog().begin(), rig.com1().setupLog().end(),
                            [](const std::string& step) { return step.rfind("open ", 0) == 0; }),
              1);
  }
}

// Records every access of the replay with the chip's time, read after the access as a trace
// reads it.
class TimedPort final : public PortAccess {
 public:
  TimedPort(BitBangScanRunner& runner) : runner_(runner) {}
  void portWrite(std::uint16_t address, std::uint8_t value) override {
    runner_.replayPort().portWrite(address, value);
    times.push_back(runner_.chipMicros());
  }
  std::uint8_t portRead(std::uint16_t address) override {
    const std::uint8_t value = runner_.replayPort().portRead(address);
    times.push_back(runner_.chipMicros());
    return value;
  }
  std::vector<std::uint64_t> times;

 private:
  BitBangScanRunner& runner_;
};

TEST(BitBangScanRunner, TheReplayCarriesTheChipsTimeForATrace) {
  for (const SampleOrder order : bothOrders) {
    SCOPED_TRACE(orderName(order));
    Rig rig(ChipType::ft232r, order);
    TimedPort timed(*rig.runner);
    rig.runner->routeReplayThrough(&timed);
    ControllerState state = scanState(1, 3.0f);
    setOutputs(state, 0);
    EXPECT_EQ(rig.runner->chipMicros(), 5000u);  // the host's clock before any scan
    rig.runner->runScan(state);
    // 51 bytes: strobe at byte 0, off at 4, the bits from 5 to 44, strobe at 45, off at 49 and
    // the TTL read at 50; 45 accesses, none of the record's.
    ASSERT_EQ(timed.times.size(), 45u);
    EXPECT_EQ(timed.times[0], 5000u);
    EXPECT_EQ(timed.times[1], 5040u);
    EXPECT_EQ(timed.times[2], 5050u);  // bit 0: data
    EXPECT_EQ(timed.times[3], 5060u);  // DCD read
    EXPECT_EQ(timed.times[42], 5450u);
    EXPECT_EQ(timed.times[43], 5490u);
    EXPECT_EQ(timed.times[44], 5500u);
    // The host's clock has not moved; the next scan starts where this one ended on the wire.
    EXPECT_EQ(rig.runner->chipMicros(), 5510u);
    rig.runner->runScan(state);
    EXPECT_EQ(timed.times[45], 5510u);

    // Through the wrapper the scan reads what it reads without it.
    rig.runner->routeReplayThrough(nullptr);
    ControllerState direct = state;
    rig.runner->runScan(direct);
    rig.runner->routeReplayThrough(&timed);
    ControllerState traced = state;
    rig.runner->runScan(traced);
    EXPECT_EQ(traced.inputImage, direct.inputImage);
    EXPECT_EQ(timed.times.size(), 3u * 45);

    // Scans that reach no chip (the adapter pulled out) put nothing on the wire: the chip's
    // clock does not run ahead of the host's.
    const std::uint64_t wireEnd = rig.runner->chipMicros();
    rig.com1().unplug();
    for (int scan = 0; scan < 3; ++scan) rig.runner->runScan(state);
    EXPECT_EQ(rig.runner->chipMicros(), wireEnd);
  }
}

class CountingRunner final : public ScanRunner {
 public:
  void runScan(ControllerState& state) override {
    ++scans;
    state.analogueValue = 42;
  }
  int scans = 0;
};

// On real ports: an FTDI tty goes by bit-bang, another tty by the fallback (said once), a chip
// without the modem pins is refused, and ftdi:DESCRIPTOR needs no tty.
TEST(BitBangScanRunner, PortsThatAreNoFtdiAdapterGoToTheFallback) {
  for (const SampleOrder order : bothOrders) {
    SCOPED_TRACE(orderName(order));
    testing::FakeSysfs sysfs = testing::adapterMachine();
    const std::array<std::string, 4> devices = {"/dev/ttyUSB0", "/dev/ttyS1", "/dev/ttyUSB1",
                                                "ftdi:s:0403:6014:FT232H01"};
    CountingRunner fallback;
    int fallbackReleases = 0;
    Rig rig(ChipType::ft232r, order, [&](BitBangScanRunner::Setup& setup) {
      setup.plan = [&](int comIndex) { return planComPort(sysfs, comIndex, devices[comIndex]); };
      setup.fallback = &fallback;
      setup.releaseFallback = [&] { ++fallbackReleases; };
    });
    std::vector<std::string> named;
    rig.runner->followPortInUse([&](const std::string& name) { named.push_back(name); });
    ControllerState state = scanState(2, 1.0f);

    state.portBase = PortBaseTable[1];
    rig.runner->runScan(state);
    rig.runner->runScan(state);
    EXPECT_EQ(fallback.scans, 2);
    EXPECT_EQ(state.analogueValue, 42);
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_EQ(rig.messages[0],
              "COM2 (/dev/ttyS1): not an FTDI adapter, so no bit-bang: its lines are driven by "
              "the serial system calls, one per line change");

    state.portBase = PortBaseTable[0];
    rig.runner->runScan(state);
    EXPECT_EQ(fallbackReleases, 1);
    EXPECT_EQ(rig.chips[0]->openString(), "s:0x0403:0x6001:A50285BI");
    EXPECT_EQ(rig.messages.back(),
              "COM1 (FT232R /dev/ttyUSB0, s:0403:6001:A50285BI interface A): synchronous "
              "bit-bang, one line change per 10 us");

    state.portBase = PortBaseTable[2];
    rig.runner->runScan(state);
    EXPECT_FALSE(rig.chips[0]->isOpen());  // COM1 given back when the scan moved on
    EXPECT_EQ(rig.chips[0]->mode(), BitMode::reset);
    EXPECT_TRUE(readsAsAbsentUart(state));
    EXPECT_TRUE(rig.chips[2]->setupLog().empty());
    EXPECT_TRUE(contains(rig.messages.back(),
                         "COM3 (/dev/ttyUSB1): cannot bit-bang: the FT230X package has no DTR, "
                         "DSR or DCD pin"))
        << rig.messages.back();
    EXPECT_EQ(rig.runner->scanFault(), rig.messages.back());

    state.portBase = PortBaseTable[3];
    rig.runner->runScan(state);
    EXPECT_EQ(rig.chips[3]->openString(), "s:0x0403:0x6014:FT232H01");
    EXPECT_FALSE(readsAsAbsentUart(state));
    EXPECT_EQ(fallback.scans, 2);
    EXPECT_EQ(fallbackReleases, 1);
    // The screen names each port as the scan reaches it, and what drives it.
    EXPECT_EQ(named, (std::vector<std::string>{
                         "COM2 on /dev/ttyS1", "COM1 on /dev/ttyUSB0 by bit-bang",
                         "COM3 on /dev/ttyUSB1", "COM4 on ftdi:s:0403:6014:FT232H01 by bit-bang"}));
  }
}

TEST(BitBangScanRunner, ATtyPluggedInLaterIsFoundAgainWithinASecond) {
  testing::FakeSysfs sysfs;
  CountingRunner fallback;
  int fallbackReleases = 0;
  Rig rig(ChipType::ft232r, SampleOrder::afterApplying, [&](BitBangScanRunner::Setup& setup) {
    setup.plan = [&](int comIndex) { return planComPort(sysfs, comIndex, "/dev/ttyUSB0"); };
    setup.fallback = &fallback;
    setup.releaseFallback = [&] { ++fallbackReleases; };
  });
  std::vector<std::string> named;
  rig.runner->followPortInUse([&](const std::string& name) { named.push_back(name); });
  ControllerState state = scanState(1, 1.0f);
  rig.runner->runScan(state);  // no such tty: the fallback says so in its own words
  EXPECT_EQ(fallback.scans, 1);
  EXPECT_TRUE(rig.messages.empty());

  testing::addUsbTty(
      sysfs, {"ttyUSB0", "1-2", 0, "0403", "6001", "0600", "A50285BI", "FT232R USB UART", 1, 4});
  rig.now += 999ms;
  rig.runner->runScan(state);
  EXPECT_EQ(fallback.scans, 2);
  rig.now += 1ms;
  rig.runner->runScan(state);
  EXPECT_EQ(fallback.scans, 2);
  EXPECT_EQ(fallbackReleases, 1);
  EXPECT_TRUE(rig.chips[0]->isOpen());
  // The screen names the port anew once it turns out to bit-bang.
  EXPECT_EQ(named,
            (std::vector<std::string>{"COM1 on /dev/ttyUSB0", "COM1 on /dev/ttyUSB0 by bit-bang"}));
}

}  // namespace
}  // namespace pellamorvint
